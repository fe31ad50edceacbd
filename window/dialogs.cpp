/*
 * Puts up the program's error boxes and its delete question, all through Present, which either
 * runs a modal box or, while recording, stores it and answers at once. ReportErrors turns an
 * exception from a command into such a box by way of ShowError and ShowErrorText. The recording
 * switch, the stored boxes and the next answer are one shared object without a lock.
 */
#include "window/dialogs.h"

#include "harvest/error_text.h"

#include <QApplication>
#include <QFileInfo>

namespace window {
namespace {

const QString kDeleteQuestion = QStringLiteral("Delete record?");
const QString kDeleteTitle = QStringLiteral("Confirm");
const QString kApplicationErrorTitle = QStringLiteral("Application Error");

struct Recorder {
    bool recording = false;
    std::vector<dialogs::ShownBox> shown;
    QMessageBox::StandardButton nextAnswer = QMessageBox::NoButton;
};

Recorder& TheRecorder() {
    static Recorder recorder;
    return recorder;
}

// Shows or records one box; returns the button pressed.
QMessageBox::StandardButton Present(QMessageBox::Icon icon, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton, QWidget* owner) {
    Recorder& recorder = TheRecorder();
    if (recorder.recording) {
        recorder.shown.push_back({text, title, icon});
        QMessageBox::StandardButton answer = recorder.nextAnswer;
        // An answer serves one box of any kind: an error box recorded before the question uses it
        // up, and the question then gets its default.
        recorder.nextAnswer = QMessageBox::NoButton;
        return answer == QMessageBox::NoButton ? defaultButton : answer;
    }
    QMessageBox box(icon, title, text, buttons, owner);
    box.setDefaultButton(defaultButton);
    if (owner == nullptr) {
        box.setWindowModality(Qt::ApplicationModal);
    }
    int result = box.exec();
    return static_cast<QMessageBox::StandardButton>(result);
}

} // namespace

QString ApplicationTitle(const QString& executablePath) {
    // "KATALOG.v2.exe" gives "Katalog"; a name that starts with a dot gives an empty title.
    QString name = QFileInfo(executablePath).fileName();
    name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    if (name.isEmpty()) {
        return name;
    }
    return name.left(1) + name.mid(1).toLower();
}

void ShowErrorText(const QString& text) {
    Present(QMessageBox::Critical, ApplicationTitle(QCoreApplication::applicationFilePath()), text,
            QMessageBox::Ok, QMessageBox::Ok, QApplication::activeWindow());
}

void ShowError(const std::exception& error) {
    ShowErrorText(harvest::ErrorText(error));
}

// Only std::exception is caught; anything else thrown passes on to the caller.
void ReportErrors(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& error) {
        ShowError(error);
    }
}

// Enter confirms, as OK is the default; Escape or closing the box counts as Cancel.
bool ConfirmDelete(QWidget* owner) {
    return Present(QMessageBox::Question, kDeleteTitle, kDeleteQuestion,
                   QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok,
                   owner) == QMessageBox::Ok;
}

QString ApplicationErrorText(const QString& className, const QString& module, quintptr address,
                             const QString& message) {
    QString stop = !message.isEmpty() && !message.endsWith(u'.') ? QStringLiteral(".") : QString();
    // The address keeps its low 32 bits as eight digits: 0x7F0012ABCD reads 0012ABCD. One arg call
    // fills all the places, so a "%1" inside the message stays as it is.
    return QStringLiteral("Exception %1 in module %2 at %3.\n%4%5\n")
        .arg(className, module,
             QStringLiteral("%1")
                 .arg(static_cast<qulonglong>(address & 0xFFFFFFFFu), 8, 16, QLatin1Char('0'))
                 .toUpper(),
             message, stop);
}

void ShowApplicationError(const QString& text) {
    Present(QMessageBox::Critical, kApplicationErrorTitle, text, QMessageBox::Ok, QMessageBox::Ok,
            nullptr);
}

namespace dialogs {
void StartRecording() {
    // Clears earlier boxes and any answer already set, so SetNextAnswer must come after this.
    TheRecorder() = Recorder{};
    TheRecorder().recording = true;
}
void StopRecording() {
    TheRecorder() = Recorder{};
}
// The reference follows the live list, which starting or stopping empties; copy what must outlast
// that.
const std::vector<ShownBox>& Shown() {
    return TheRecorder().shown;
}
void SetNextAnswer(QMessageBox::StandardButton answer) {
    TheRecorder().nextAnswer = answer;
}
} // namespace dialogs

} // namespace window
