#pragma once

#include "harvest/price_conversion.h"
#include "site/site_client.h"
#include "store/connection.h"
#include "store/query.h"
#include "store/stop_request.h"
#include "store/table.h"

#include <QElapsedTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace harvest {
class RunStop;
}

namespace window {

struct Picture;
class CatalogueGrid;
class EchoBoxes;
class InputHold;
class PictureView;
class TableModel;

// Layout values are made at 96 dots per inch for a text height of 13 pixels.
struct FormScale {
    int textHeight = 13;
    int Scale(int designValue) const;
};

// The one window. Its controls keep fixed places (no layouts); the components are made with it
// and destroyed with it. Making it opens the connection and then the table, each showing its own
// failure and going on, and then runs FormCreate.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    const FormScale& Scale() const { return scale_; }

    void FormCreate();
    void FormClose();
    void Button1Click();
    void Button2Click();
    void DBGrid1CellClick();

    // Controls, in the order the window lists them.
    PictureView* Image1 = nullptr;
    CatalogueGrid* DBGrid1 = nullptr;
    QPushButton* Button1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button2 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;

    // Components. Declared so that each outlives what depends on it.
    store::Connection ADOConnection1;
    store::Table ADOTable1;
    store::Query ADOQuery1;
    std::unique_ptr<TableModel> DataSource1;
    site::SiteClient IdHTTP1;

    // The decimal separator of prices: read at start and again when the system's locale changes.
    QChar DecimalSeparator = harvest::DecimalSeparator();
    // The alert for every stored price; empty sounds the system's bell. Tests count it here.
    std::function<void()> Alert;

    // Whether a command is running (its input waits, a close waits for its end).
    bool CommandRunning() const { return hold_ != nullptr; }
    // Whether a close was asked for while a command ran; the window closes when it has ended.
    bool CloseAsked() const { return closeAsked_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void MakeControls();
    void PlaceControls();
    void BindEvents();
    void Loaded();
    void RunCommand(const std::function<void()>& command);
    bool DropsHeldInput(QObject* receiver, const QEvent& event);
    void ShowProgress(EchoBoxes& echoes);
    void FinishRun(EchoBoxes& echoes);
    void SoundAlert();
    void RingBells();
    void StatementProgress();
    Picture DecodeOffThread(const std::function<Picture(const std::atomic<bool>&)>& decode);

    FormScale scale_;
    InputHold* hold_ = nullptr;
    harvest::RunStop* runStop_ = nullptr; // while a harvest runs
    // Requested by a close during a command: it interrupts the catalogue's statement then.
    store::StopRequest closing_;
    QElapsedTimer sinceStatementEvents_;
    // While a picture decodes: a close or a newer click in the grid cancels it.
    std::atomic<bool>* decoding_ = nullptr;
    bool supersedingClick_ = false; // a held press in the grid that cancelled a decoding
    bool closeAsked_ = false;
    bool droppingClick_ = false; // a held press was dropped: so are its moves and release
    QElapsedTimer sinceProgress_;
    qint64 progressInterval_ = 0;
    int bellsDue_ = 0;
};

// The listing address Edit5 starts with.
QString DefaultListingAddress();

} // namespace window
