#pragma once

#include <QMessageBox>
#include <QString>
#include <exception>
#include <functional>
#include <typeinfo>
#include <vector>

namespace window {

// The executable's file name up to its first ".", every character after the first lower-cased.
QString ApplicationTitle(const QString& executablePath);

// The application's error box: stop icon, one OK button, owned by the active window.
void ShowError(const std::exception& error);
void ShowErrorText(const QString& text);

// Runs one command; an error escaping it is shown in the error box and ends only that command.
void ReportErrors(const std::function<void()>& command);

// The grid's delete question; true when the user answers OK.
bool ConfirmDelete(QWidget* owner);

// The box shown when making the main window fails; the program ends after it.
QString ApplicationErrorText(const QString& className, const QString& module, quintptr address,
                             const QString& message);
void ShowApplicationError(const QString& text);

// Lets tests see boxes without a modal loop: while recording, boxes are kept here instead of
// shown, and questions take the next answer (OK when none was set).
namespace dialogs {
struct ShownBox {
    QString text;
    QString title;
    QMessageBox::Icon icon;
};
void StartRecording();
void StopRecording();
const std::vector<ShownBox>& Shown();
void SetNextAnswer(QMessageBox::StandardButton answer);
} // namespace dialogs

} // namespace window
