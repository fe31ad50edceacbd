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
// window repaint, answer the desktop and hear a close without any handler starting under it.
//
// While the hold lasts, the user's input for the window (from the window system, or sent or
// posted within the program) is taken here, and so are calls that must not run under the command
// (another command). When the hold ends they are handed on in the order they came, behind the
// command: each input as its turn comes, unless the drop rule says that it would now land where
// it was not meant (a record the user would pick or delete has moved under it).
class InputHold : public QObject {
public:
    // Asked, as each held input's turn comes, whether it is dropped rather than delivered.
    using DropRule = std::function<bool(QObject* receiver, const QEvent& event)>;

    explicit InputHold(QWidget& window, DropRule drop = {});
    ~InputHold() override; // hands on what was held
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

    // Input reaches the window again (for an error box the command shows at its end); what was
    // held stays held until the hold ends.
    void LetInputThrough();
    // Carries out `call` after the hold ends, in its place among the held input.
    void Defer(std::function<void()> call);
    // Forgets what was held, and from now on takes input and calls only to drop them: the window
    // is closing.
    void DropAll();

    // Told of each input as the hold takes it (before its turn comes), for a command that a
    // newer input supersedes. Empty: nobody is told.
    using Observer = std::function<void(QObject* receiver, const QEvent& event)>;
    void SetObserver(Observer observer) { observer_ = std::move(observer); }

    // Whether an event is input from the user.
    static bool IsUserInput(const QEvent& event);

    // Makes a held input again, for its turn.
    using Remake = std::function<std::unique_ptr<QEvent>()>;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    struct Held {
        QPointer<QObject> receiver;
        Remake remake;
        std::function<void()> call;
    };
    bool IsForWindow(QObject* receiver) const;

    QWidget& window_;
    std::shared_ptr<DropRule> drop_;
    Observer observer_;
    bool filtering_ = true;
    bool dropping_ = false;
    std::vector<Held> held_;
};

} // namespace window
