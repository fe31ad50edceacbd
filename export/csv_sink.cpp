/*
 * Writes rows as CSV lines into an OutputFile. Begin has to come first, since it records which
 * columns get the formula guard and writes the header; each Row then builds its line in the shared
 * buffer line_ and writes it whole, and Finish commits the file.
 */
#include "export/csv_sink.h"

#include "export/output_file.h"
#include "export/text.h"

#include <charconv>

namespace katalog_export {

CsvSink::CsvSink(OutputFile& out, bool byteOrderMark, char separator, char decimal)
    : out_(out), byteOrderMark_(byteOrderMark), separator_(separator), decimal_(decimal) {}

// Appends to what the line already holds. Numbers return early and never reach the formula guard,
// so -5 keeps its bare minus sign.
void CsvSink::AppendField(std::string& line, const Cell& cell, char separator, char decimal,
                          bool guardFormula) {
    char number[64];
    switch (cell.kind) {
    case Cell::Kind::Null:
        return;
    case Cell::Kind::Integer: {
        const auto end = std::to_chars(number, number + sizeof number, cell.integer).ptr;
        line.append(number, end);
        return;
    }
    case Cell::Kind::Real: {
        char* const end = std::to_chars(number, number + sizeof number, cell.real).ptr;
        // Marks where this field begins, so that earlier fields are neither rewritten nor quoted.
        const std::size_t start = line.size();
        line.append(number, end);
        bool quote = false;
        for (std::size_t i = start; i < line.size(); ++i) {
            if (line[i] == '.') {
                line[i] = decimal;
            }
            quote = quote || line[i] == separator;
        }
        // Needed when decimal and separator are the same character: 2.5 with a comma for both
        // becomes "2,5" in quotes, still one field.
        if (quote) {
            line.insert(start, 1, '"');
            line += '"';
        }
        return;
    }
    case Cell::Kind::Text:
        break;
    }
    // The file is marked UTF-8: bytes that are none become U+FFFD, as in a workbook.
    std::string repaired;
    // text may come to point into repaired, which therefore has to live until the end of the
    // function.
    std::string_view text = cell.text;
    if (!IsValidUtf8(text)) {
        AppendValidUtf8(repaired, text);
        text = repaired;
    }
    // Names come from a web site: a text that a spreadsheet would read as a formula starts with
    // an apostrophe, which spreadsheets take as "this is text".
    const bool formula = guardFormula && !text.empty() &&
                         (text.front() == '=' || text.front() == '+' || text.front() == '-' ||
                          text.front() == '@' || text.front() == '\t' || text.front() == '\r');
    bool quote = false;
    for (const char c : text) {
        if (c == separator || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        if (formula) {
            line += '\'';
        }
        line.append(text);
        return;
    }
    // The apostrophe goes inside the quotes, so that it is the first character of the parsed
    // field: =a"b is written as "'=a""b".
    line += '"';
    if (formula) {
        line += '\'';
    }
    for (const char c : text) {
        if (c == '"') {
            line += '"';
        }
        line += c;
    }
    line += '"';
}

void CsvSink::Begin(const std::vector<Column>& columns) {
    // Picture file names are the export's own safe names, written as they are on the disk.
    guardFormula_.clear();
    for (const Column& column : columns) {
        guardFormula_.push_back(column.kind != Column::Kind::File);
    }
    line_.clear();
    if (byteOrderMark_) {
        line_ = "\xEF\xBB\xBF";
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) {
            line_ += separator_;
        }
        // Column names take the default guard, like any other text.
        AppendField(line_, Cell::Text(columns[i].name), separator_, decimal_);
    }
    line_ += "\r\n";
    out_.Write(line_);
}

void CsvSink::Row(std::span<const Cell> cells, std::span<const unsigned char>) {
    line_.clear();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) {
            line_ += separator_;
        }
        // A cell beyond the columns given to Begin is guarded too.
        AppendField(line_, cells[i], separator_, decimal_,
                    i >= guardFormula_.size() || guardFormula_[i]);
    }
    line_ += "\r\n";
    out_.Write(line_);
}

void CsvSink::Finish() {
    out_.Commit();
}

} // namespace katalog_export
