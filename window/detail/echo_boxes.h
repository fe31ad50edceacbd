#pragma once

#include "harvest/harvest_run.h"

#include <QString>
#include <functional>

class QLineEdit;
class QPlainTextEdit;

namespace window {

// The harvest's echoes in the window's boxes. An echo only keeps its text, so a row costs what
// assigning its values costs; the boxes take the texts when the window shows progress and when
// the run ends, each box only when its text changed.
class EchoBoxes final : public harvest::HarvestEchoes {
public:
    struct Boxes {
        QLineEdit* edit1;
        QPlainTextEdit* memo1;
        QLineEdit* edit2;
        QLineEdit* edit3;
        QPlainTextEdit* memo2;
        QLineEdit* edit4;
    };
    using Hook = std::function<void()>;

    // rowStarted is called once a row's start tag and page rest are echoed; alert once for every
    // stored price.
    EchoBoxes(const Boxes& boxes, Hook rowStarted, Hook alert);

    void ShowRowTag(const QString& tag) override { Keep(edit1_, tag); }
    void ShowPageRest(const QString& page, qsizetype from) override;
    void ShowCode(const QString& code) override { Keep(edit2_, code); }
    void ShowPictureAddress(const QString& address) override { Keep(edit3_, address); }
    void ShowName(const QString& name) override { Keep(memo2_, name); }
    void ShowPrice(const QString& price) override { Keep(edit4_, price); }
    void Alert() override { alert_(); }

    // While the run goes on, Memo1 takes as much of the page rest as it can show (the page may
    // be megabytes, the box shows some dozens of lines); when the run has ended, all of it.
    enum class Extent { Visible, Whole };
    void Show(Extent extent);

private:
    struct Kept {
        QString text;
        bool changed = false;
    };
    static void Keep(Kept& kept, const QString& text) {
        kept.text = text;
        kept.changed = true;
    }
    void ShowKeptPageRest(Extent extent);

    Boxes boxes_;
    Hook rowStarted_;
    Hook alert_;
    Kept edit1_, edit2_, edit3_, memo2_, edit4_;
    QString page_;
    qsizetype pageFrom_ = 0;
    bool pageChanged_ = false;
    bool pageCut_ = false; // Memo1 holds only the start of the rest
};

} // namespace window
