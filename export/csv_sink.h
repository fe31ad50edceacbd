#pragma once

#include "export/sink.h"

#include <string>

namespace katalog_export {

class OutputFile;

// RFC 4180: CRLF line ends; a field with the separator, a quote, CR or LF is quoted, its
// quotes doubled. Null is an empty field; real numbers use the given decimal separator.
class CsvSink : public Sink {
public:
    CsvSink(OutputFile& out, bool byteOrderMark, char separator, char decimal);

    void Begin(const std::vector<Column>& columns) override;
    void Row(std::span<const Cell> cells, std::span<const unsigned char> picture) override;
    void Finish() override;

    // One field as it goes into the file, without the separator.
    static void AppendField(std::string& line, const Cell& cell, char separator, char decimal);

private:
    OutputFile& out_;
    bool byteOrderMark_;
    char separator_;
    char decimal_;
    std::string line_;
};

} // namespace katalog_export
