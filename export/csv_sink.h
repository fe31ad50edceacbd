#pragma once

#include "export/sink.h"

#include <string>
#include <vector>

namespace katalog_export {

class OutputFile;

// RFC 4180: CRLF line ends; a field with the separator, a quote, CR or LF is quoted, its
// quotes doubled. Null is an empty field; real numbers use the given decimal separator. Text is
// UTF-8, with U+FFFD for bytes that are none; every other byte, NUL included, is kept. A text
// that starts with =, +, -, @, TAB or CR gets a leading apostrophe, so no spreadsheet runs it.
class CsvSink : public Sink {
public:
    CsvSink(OutputFile& out, bool byteOrderMark, char separator, char decimal);

    void Begin(const std::vector<Column>& columns) override;
    void Row(std::span<const Cell> cells, std::span<const unsigned char> picture) override;
    void Finish() override;

    // One field as it goes into the file, without the separator.
    // guardFormula: the text came from the site, so a formula-like start is made harmless.
    static void AppendField(std::string& line, const Cell& cell, char separator, char decimal,
                            bool guardFormula = true);

private:
    OutputFile& out_;
    bool byteOrderMark_;
    char separator_;
    char decimal_;
    std::string line_;
    std::vector<bool> guardFormula_; // per column
};

} // namespace katalog_export
