#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class QEvent;
class QWidget;

namespace window {

// Keeps a window's input waiting while one of its commands runs, so that the command can let the
// window repaint (and the desktop see it alive) without any handler starting under it.
//
// Between rows a run processes the window system's events without user input
// (QEventLoop::ExcludeUserInputEvents): input from the window system stays queued where the
// platform keeps it, in order, and the desktop's "are you alive" pings are answered. Input that
// reaches the window's widgets all the same (sent or posted within the program) is taken here,
// and so are calls that must not run under the command (a close, another command). When the hold
// ends they are posted again in the order they came, behind the command.
class InputHold : public QObject {
public:
    explicit InputHold(QWidget& window);
    ~InputHold() override; // posts what was held
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

    // Input reaches the window again (for an error box the command shows at its end); what was
    // held stays held until the hold ends.
    void LetInputThrough();
    // Carries out `call` after the hold ends, in its place among the held input.
    void Defer(std::function<void()> call);

    // Whether an event is input from the user.
    static bool IsUserInput(const QEvent& event);

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
        std::function<void()> call;
    };
    bool isForWindow(QObject* receiver) const;

    QWidget& window_;
    bool filtering_ = true;
    std::vector<Held> held_;
};

} // namespace window
