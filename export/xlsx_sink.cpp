#include "export/xlsx_sink.h"

#include "export/detail/scratch_file.h"
#include "export/errors.h"
#include "export/image_size.h"
#include "export/output_file.h"
#include "export/text.h"
#include "export/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>
#include <xlsxwriter.h>

namespace katalog_export {
namespace {

constexpr unsigned kMaxRows = 1048576; // rows of one sheet, the header included
// Counted in bytes, which also keeps a cell within this number of characters, since a character
// takes one to four bytes in UTF-8.
constexpr std::size_t kMaxTextBytes = 32767;
// The thumbnail box: a row of 48 points is 64 pixels high.
constexpr double kRowPoints = 48;
constexpr double kBoxWidth = 84;
// In pixels: 60 plus the offset of 2 above leaves 2 pixels free in a 64-pixel row.
constexpr double kBoxHeight = 60;
constexpr double kMaxExact = 9007199254740992.0; // 2^53

// A time as the run log writes it, "2026-12-24T15:46:22.123Z" (seconds and their fraction
// optional), as the spreadsheet's date-time; nothing for any other text, which stays text.
std::optional<lxw_datetime> ReadUtcTime(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0;
    char t = 0, z = 0;
    int used = 0;
    const std::string copy(text);
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2d%c%2d:%2d:%lf%c%n", &year, &month, &day, &t, &hour,
                    &minute, &second, &z, &used) != 8 ||
        used != int(copy.size()) || (t != 'T' && t != 't') || (z != 'Z' && z != 'z') || month < 1 ||
        month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second < 0 ||
        second >= 60) {
        return std::nullopt;
    }
    return lxw_datetime{year, month, day, hour, minute, second};
}

double Width(Column::Kind kind) {
    switch (kind) {
    case Column::Kind::Id:
        return 9;
    case Column::Kind::Code:
        return 11;
    case Column::Kind::Name:
        return 48;
    case Column::Kind::Price:
        return 13;
    case Column::Kind::Count:
        return 10;
    case Column::Kind::Extension:
        return 6;
    case Column::Kind::Date:
        return 24;
    case Column::Kind::File:
        return 22;
    }
    return 10;
}

} // namespace

// Discards a workbook without writing it, for when Finish was not reached; Finish releases the
// pointer first.
void XlsxSink::WorkbookFree::operator()(lxw_workbook* workbook) const {
    lxw_workbook_free(workbook);
}

XlsxSink::XlsxSink(OutputFile& out, std::string sheetName, bool thumbnails)
    : out_(out), sheetName_(std::move(sheetName)), thumbnails_(thumbnails) {
    if (out.Renamed()) {
        path_ = out.TakeTemporaryPath();
    } else {
        // Standard output or a device: the workbook is made in a scratch file and copied.
        scratch_ = detail::MakeScratchWorkbook(scratchLive_, scratchOnInterrupt_);
        path_ = scratch_;
    }
    const std::string directory = detail::LibraryPath(
        scratch_.empty() ? out.Directory() : std::filesystem::path(scratch_).parent_path().string(),
        out.Path());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    // Scratch files on the output's file system, not in a /tmp that may live in memory.
    options.tmpdir = const_cast<char*>(directory.c_str());
    // Thousands of pictures can pass the 4 GiB of a plain zip archive.
    options.use_zip64 = thumbnails ? LXW_TRUE : LXW_FALSE;
    const std::string libraryPath = detail::LibraryPath(path_, out.Path());
    workbook_.reset(workbook_new_opt(libraryPath.c_str(), &options));
    if (!workbook_) {
        ThrowWriteError(out.Path(), errno ? errno : ENOMEM);
    }
    header_ = workbook_add_format(workbook_.get());
    format_set_bold(header_);
    format_set_bottom(header_, LXW_BORDER_THIN);
    // Text beside a thumbnail reads best centred in its row height; names keep their line
    // breaks.
    plain_ = workbook_add_format(workbook_.get());
    format_set_align(plain_, LXW_ALIGN_VERTICAL_CENTER);
    name_ = workbook_add_format(workbook_.get());
    format_set_align(name_, LXW_ALIGN_VERTICAL_CENTER);
    format_set_text_wrap(name_);
    price_ = workbook_add_format(workbook_.get());
    format_set_num_format(price_, "#,##0.00");
    format_set_align(price_, LXW_ALIGN_VERTICAL_CENTER);
    // Dates as the spreadsheet's own date-times (UTC, to the millisecond), so they sort, filter
    // and compute as dates; the column's title says nothing of a zone, the log's times are UTC.
    date_ = workbook_add_format(workbook_.get());
    format_set_num_format(date_, "yyyy-mm-dd hh:mm:ss.000");
    format_set_align(date_, LXW_ALIGN_VERTICAL_CENTER);
}

// Serves as the default of a whole column, which Null cells keep because nothing is written for
// them, and as the format of each written cell.
lxw_format* XlsxSink::FormatOf(Column::Kind kind) const {
    switch (kind) {
    case Column::Kind::Price:
        return price_;
    case Column::Kind::Name:
        return name_;
    default:
        return plain_;
    }
}

XlsxSink::~XlsxSink() {
    workbook_.reset();
    if (!scratch_.empty()) {
        detail::RemoveFile(scratch_);
    }
}

void XlsxSink::Check(int error, const char* what) const {
    if (error != LXW_NO_ERROR) {
        throw cli::Error(ExitCode::Failed,
                         std::string(what) + ": " + lxw_strerror(lxw_error(error)));
    }
}

void XlsxSink::Begin(const std::vector<Column>& columns) {
    // Kept as a copy because each continuation sheet needs the same widths and header.
    columns_ = columns;
    NewSheet();
}

void XlsxSink::NewSheet() {
    ++sheets_;
    sheetNames_.push_back(sheets_ == 1 ? sheetName_ : sheetName_ + " " + std::to_string(sheets_));
    sheet_ = workbook_add_worksheet(workbook_.get(), sheetNames_.back().c_str());
    if (!sheet_) {
        throw cli::Error(ExitCode::Failed, "cannot add the sheet " + sheetNames_.back());
    }
    lxw_col_t column = 0;
    for (const Column& c : columns_) {
        worksheet_set_column(sheet_, column, column, Width(c.kind), FormatOf(c.kind));
        ++column;
    }
    if (thumbnails_) {
        // Every row as tall as a thumbnail: the library places pictures by the default height,
        // as in constant-memory mode it forgets rows once written.
        worksheet_set_default_row(sheet_, kRowPoints, LXW_FALSE);
        worksheet_set_column(sheet_, column, column, 12.5, nullptr);
    }
    for (lxw_col_t i = 0; i < columns_.size(); ++i) {
        Check(worksheet_write_string(sheet_, 0, i, columns_[i].name.c_str(), header_), "header");
    }
    if (thumbnails_) {
        Check(worksheet_write_string(sheet_, 0, column, "thumbnail", header_), "header");
    }
    worksheet_freeze_panes(sheet_, 1, 0);
    // Printed: landscape A4, one page wide, the header on every page.
    worksheet_set_landscape(sheet_);
    worksheet_set_paper(sheet_, 9);
    worksheet_fit_to_pages(sheet_, 1, 0);
    worksheet_repeat_rows(sheet_, 0, 0);
    row_ = 1;
}

void XlsxSink::CloseSheet() {
    // A sheet with only its header gets no filter, and `sheet_` is null if Begin was never called.
    if (sheet_ && row_ > 1) {
        // The range is inclusive and counts from zero: after 3 data rows `row_` is 4 and the
        // filter spans rows 0 to 3. Nine columns with thumbnails give 9 as the last column.
        const lxw_col_t last = lxw_col_t(columns_.size() - 1 + (thumbnails_ ? 1 : 0));
        worksheet_autofilter(sheet_, 0, 0, row_ - 1, last);
    }
}

void XlsxSink::Row(std::span<const Cell> cells, std::span<const unsigned char> picture) {
    if (row_ == kMaxRows) {
        CloseSheet();
        NewSheet();
    }
    for (lxw_col_t i = 0; i < cells.size(); ++i) {
        const Cell& cell = cells[i];
        lxw_format* format = FormatOf(columns_[i].kind);
        switch (cell.kind) {
        case Cell::Kind::Null:
            break;
        case Cell::Kind::Integer:
            if (double(cell.integer) > -kMaxExact && double(cell.integer) < kMaxExact) {
                Check(worksheet_write_number(sheet_, row_, i, double(cell.integer), format),
                      "cell");
            } else { // beyond a double's exact integers: kept whole as text
                Check(worksheet_write_string(sheet_, row_, i, std::to_string(cell.integer).c_str(),
                                             format),
                      "cell");
            }
            break;
        case Cell::Kind::Real:
            Check(worksheet_write_number(sheet_, row_, i, cell.real, format), "cell");
            break;
        case Cell::Kind::Text:
            if (columns_[i].kind == Column::Kind::Date) {
                if (const auto when = ReadUtcTime(cell.text)) {
                    lxw_datetime datetime = *when;
                    Check(worksheet_write_datetime(sheet_, row_, i, &datetime, date_), "cell");
                    break;
                }
            }
            text_.clear();
            AppendCellText(text_, cell.text, kMaxTextBytes);
            Check(worksheet_write_string(sheet_, row_, i, text_.c_str(), format), "cell");
            break;
        }
    }
    if (thumbnails_ && !picture.empty()) {
        if (const auto size = ReadImageSize(picture)) {
            // Sizes as the library computes them: pixels at 96 dpi.
            const double width = size->width * 96.0 / size->xDpi;
            const double height = size->height * 96.0 / size->yDpi;
            const double scale = std::min({kBoxWidth / width, kBoxHeight / height, 1.0});
            lxw_image_options options{};
            options.x_offset = 2;
            options.y_offset = 2;
            options.x_scale = scale;
            options.y_scale = scale;
            options.object_position = LXW_OBJECT_MOVE_AND_SIZE;
            options.description = const_cast<char*>("");
            // A picture the library cannot read is left out; its row stays.
            worksheet_insert_image_buffer_opt(sheet_, row_, lxw_col_t(cells.size()), picture.data(),
                                              picture.size(), &options);
        }
    }
    ++row_;
}

void XlsxSink::Finish() {
    CloseSheet();
    errno = 0;
    const lxw_error error = workbook_close(workbook_.release());
    const int cause = errno;
    if (error != LXW_NO_ERROR) {
        if (NoSpace(cause)) {
            ThrowWriteError(out_.Path(), cause);
        }
        throw cli::Error(ExitCode::Unwritable,
                         "cannot write " + out_.Path() + ": " + lxw_strerror(error));
    }
    if (!scratch_.empty()) {
        const UniqueFd scratch(detail::OpenForReading(scratch_));
        if (!scratch) {
            ThrowWriteError(scratch_, errno);
        }
        std::vector<char> buffer(1 << 20);
        ssize_t got = 0;
        while ((got = ::read(scratch.Get(), buffer.data(), buffer.size())) != 0) {
            if (got < 0 && errno == EINTR) {
                CheckInterrupted();
                continue;
            }
            if (got < 0) {
                break;
            }
            out_.Write(std::string_view(buffer.data(), std::size_t(got)));
        }
        if (got < 0) {
            throw cli::Error(ExitCode::Failed, "cannot read back " + scratch_);
        }
    }
    out_.Commit();
}

} // namespace katalog_export
