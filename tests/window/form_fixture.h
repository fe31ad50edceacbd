#pragma once

#include "temp_catalogue.h"
#include "window/dialogs.h"
#include "window/form1.h"

#include <QDir>
#include <QString>
#include <gtest/gtest.h>
#include <memory>

namespace window::test {

// Runs with the current directory set to a folder of its own (holding a catalogue or not) and
// records the boxes instead of showing them.
class InFolder : public testing::Test {
protected:
    void SetUp() override {
        previous_ = QDir::currentPath();
        dialogs::StartRecording();
    }
    void TearDown() override {
        form.reset();
        dialogs::StopRecording();
        QDir::setCurrent(previous_);
    }
    void MakeForm(const QString& folder) {
        QDir::setCurrent(folder);
        form = std::make_unique<TForm1>();
        form->show();
    }
    std::vector<QString> BoxTexts() const {
        std::vector<QString> texts;
        for (const dialogs::ShownBox& box : dialogs::Shown()) {
            texts.push_back(box.text);
        }
        return texts;
    }

    std::unique_ptr<TForm1> form;

private:
    QString previous_;
};

QString HexOf(const QByteArray& bytes);

// Whether the window can have Tahoma here: the system knows it or its file is installed.
bool DesignFontInstalled();

} // namespace window::test
