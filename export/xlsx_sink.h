#pragma once

#include "export/interruption.h"
#include "export/sink.h"
#include "export/unique_fd.h"

#include <memory>
#include <string>

typedef struct lxw_workbook lxw_workbook;
typedef struct lxw_worksheet lxw_worksheet;
typedef struct lxw_format lxw_format;

namespace katalog_export {

class OutputFile;

// A workbook written in libxlsxwriter's constant-memory mode: each row goes to a scratch file
// beside the output as it comes. Numbers are numbers, text is text; a bold header row frozen
// above the data, an autofilter over it; a sheet that reaches the format's row limit is
// continued on a new sheet.
//
// With thumbnails, each JPEG or GIF is placed, scaled into its row, in a last column. The
// library keeps every inserted picture in memory until the workbook is written, so memory
// then grows with the pictures' bytes; the folder export stays flat.
class XlsxSink : public Sink {
public:
    XlsxSink(OutputFile& out, std::string sheetName, bool thumbnails);
    ~XlsxSink() override;

    void Begin(const std::vector<Column>& columns) override;
    void Row(std::span<const Cell> cells, std::span<const unsigned char> picture) override;
    void Finish() override;

private:
    struct WorkbookFree {
        void operator()(lxw_workbook* workbook) const;
    };

    void NewSheet();
    void CloseSheet();
    void Check(int error, const char* what) const;
    lxw_format* FormatOf(Column::Kind kind) const;

    OutputFile& out_;
    std::string sheetName_;
    bool thumbnails_;
    std::string path_;     // where the library writes the workbook
    std::string scratch_;  // a file of our own when the output cannot be renamed into place
    UniqueFd scratchLive_; // locks the scratch file as a live export's (stale_files.h)
    RemoveOnInterrupt scratchOnInterrupt_;
    std::unique_ptr<lxw_workbook, WorkbookFree> workbook_;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format* header_ = nullptr;
    lxw_format* plain_ = nullptr;
    lxw_format* name_ = nullptr;
    lxw_format* price_ = nullptr;
    lxw_format* date_ = nullptr;
    std::vector<Column> columns_;
    std::vector<std::string> sheetNames_;
    unsigned row_ = 0;
    int sheets_ = 0;
    std::string text_;
};

} // namespace katalog_export
