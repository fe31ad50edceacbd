#pragma once

#include "export/interruption.h"
#include "export/unique_fd.h"

#include <string>
#include <string_view>

namespace katalog_export {

// Where an export goes. A regular file is written under a temporary name beside it and renamed
// over it only by Commit(), so a failed or killed export never leaves a file that looks whole.
// "-" is standard output; an existing device or pipe is written directly. A signal removes the
// temporary file (see interruption.h); one that a killed export left is removed by the next
// export of the same output (see stale_files.h). On Windows the temporary file replaces the
// output by MoveFileExW, and devices (NUL, COM1) and pipes are written directly.
class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    ~OutputFile(); // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Buffered; throws cli::Error (DiskFull or Unwritable; OutputClosed when the reader of a
    // pipe went away).
    void Write(std::string_view bytes);
    // Writes what is buffered, syncs, and gives the file its name.
    void Commit();

    // True when the bytes go to a temporary file that Commit() renames.
    bool Renamed() const { return !temporary_.empty(); }
    // The temporary file, for writers that need a name of their own (closes our descriptor
    // first). Only when Renamed().
    const std::string& TakeTemporaryPath();

    const std::string& Path() const { return path_; }
    // The directory the output lands in, for scratch files on the same file system.
    std::string Directory() const;

private:
    static constexpr std::size_t kBufferBytes = 1 << 20;

    void Flush();
    void CloseDescriptor();

    std::string path_;
    std::string temporary_;
    std::string buffer_;
    int fd_ = -1; // where the bytes go: owned_, or standard output
    UniqueFd owned_;
    UniqueFd live_; // locks the temporary file as a live export's (stale_files.h)
    RemoveOnInterrupt onInterrupt_;
    bool committed_ = false;
};

} // namespace katalog_export
