/*
 * Gathers small writes into one buffer, passing them on in large blocks.
 */
#include "export/output_file.h"

// What both systems' forms share (output_file_posix.cpp, output_file_windows.cpp).

namespace katalog_export {

void OutputFile::CloseDescriptor() {
    owned_.Close();
    fd_ = -1;
}

void OutputFile::Write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kBufferBytes) {
        Flush();
    }
    // The buffer is empty by now: any bytes held would have pushed the sum over kBufferBytes.
    if (bytes.size() >= kBufferBytes) {
        buffer_.assign(bytes);
        Flush();
        return;
    }
    buffer_.append(bytes);
}

const std::string& OutputFile::TakeTemporaryPath() {
    CloseDescriptor();
    return temporary_;
}

} // namespace katalog_export
