// Which catalogue the companion programs open when none is named, and when one is.

#include "store/catalogue_location.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Each case runs in a fresh folder with a home of its own; placeholders in the expected path:
// "{home}", "{data}".
struct LocationCase {
    const char* name;
    // Handed to LocateCatalogue unaltered; in the cases that name a catalogue, the expected path
    // is this same text.
    const char* given;
    bool hereExists;
    std::optional<const char*> xdgDataHome; // nullopt: unset; "{data}": an absolute folder
    const char* expected;
    // Both the expected found.desktop and the mark of the cases skipped on Windows.
    bool desktop;
};

// GoogleTest finds this by argument-dependent lookup, so a failure shows the case's name instead
// of the struct's raw bytes.
void PrintTo(const LocationCase& c, std::ostream* os) {
    *os << c.name;
}

// The lookup depends on state of the whole process: the current folder, HOME and XDG_DATA_HOME.
// SetUp saves all three before changing any, and TearDown puts them back so that later tests in
// the same program are not affected.
class CatalogueLookup : public testing::TestWithParam<LocationCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(work_.isValid());
        savedCwd_ = QDir::currentPath();
        savedHome_ = qgetenv("HOME");
        savedData_ = qgetenv("XDG_DATA_HOME");
        // qgetenv gives an empty array both for an unset variable and for one set to nothing, so
        // this flag is what lets TearDown tell them apart.
        hadData_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        // The current folder must exist before it can be entered. The home and data folders are
        // never created, since only path texts are compared.
        ASSERT_TRUE(QDir(work_.path()).mkpath(QStringLiteral("here")));
        ASSERT_TRUE(QDir::setCurrent(work_.filePath(QStringLiteral("here"))));
        qputenv("HOME", QFile::encodeName(Home()));
    }
    void TearDown() override {
        // Leaves the temporary folder before work_ is destroyed and removes it; some systems
        // refuse to delete a current folder.
        QDir::setCurrent(savedCwd_);
        qputenv("HOME", savedHome_);
        if (hadData_) {
            qputenv("XDG_DATA_HOME", savedData_);
        } else {
            qunsetenv("XDG_DATA_HOME");
        }
    }
    QString Home() const { return work_.filePath(QStringLiteral("home")); }
    QString Data() const { return work_.filePath(QStringLiteral("data")); }
    // Takes a copy because QString::replace changes the string in place.
    // "{data}/harvester/katalog.mdb" becomes the work folder's path plus
    // "/data/harvester/katalog.mdb"; a text without placeholders, such as "relative/data", comes
    // back unchanged.
    QString Fill(QString text) const {
        return text.replace(QStringLiteral("{home}"), Home())
            .replace(QStringLiteral("{data}"), Data());
    }

private:
    QTemporaryDir work_;
    QString savedCwd_;
    QByteArray savedHome_;
    QByteArray savedData_;
    bool hadData_ = false;
};

TEST_P(CatalogueLookup, FindsTheCatalogueAsTheLauncherKeepsIt) {
    const LocationCase& c = GetParam();
    if (c.desktop && QSysInfo::kernelType() == u"winnt") {
        GTEST_SKIP() << "the desktop catalogue's folder on Windows is %LOCALAPPDATA%, not "
                        "XDG_DATA_HOME's";
    }
    if (c.hereExists) {
        // The relative name lands in the "here" folder that SetUp made current. An empty file is
        // enough, as the case needs only its existence.
        QFile here(QStringLiteral("katalog.mdb"));
        ASSERT_TRUE(here.open(QIODevice::WriteOnly));
    }
    if (c.xdgDataHome) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(Fill(QString::fromUtf8(*c.xdgDataHome))));
    } else {
        // Unset explicitly, or a value from the developer's own session would decide the case.
        qunsetenv("XDG_DATA_HOME");
    }
    const store::CatalogueLocation found = store::LocateCatalogue(QString::fromUtf8(c.given));
    // Compared as text, so a catalogue found in the current folder must come back as the bare
    // "katalog.mdb", not as an absolute path.
    EXPECT_EQ(found.path.toStdString(), Fill(QString::fromUtf8(c.expected)).toStdString());
    EXPECT_EQ(found.desktop, c.desktop);
}

// The last three cases share one expected path: an unset, an empty and a relative XDG_DATA_HOME
// all fall back to .local/share under the home.
INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogueLookup,
    testing::Values(
        LocationCase{"NamedWinsOverTheCurrentFolder", "/elsewhere/k.mdb", true, "{data}",
                     "/elsewhere/k.mdb", false},
        LocationCase{"NamedNeedNotExist", "missing.mdb", false, std::nullopt, "missing.mdb", false},
        LocationCase{"CurrentFolderWhenItHasOne", "", true, "{data}", "katalog.mdb", false},
        LocationCase{"DesktopFromXdgDataHome", "", false, "{data}", "{data}/harvester/katalog.mdb",
                     true},
        LocationCase{"DesktopDefaultWhenUnset", "", false, std::nullopt,
                     "{home}/.local/share/harvester/katalog.mdb", true},
        LocationCase{"DesktopDefaultWhenEmpty", "", false, "",
                     "{home}/.local/share/harvester/katalog.mdb", true},
        LocationCase{"DesktopDefaultWhenRelative", "", false, "relative/data",
                     "{home}/.local/share/harvester/katalog.mdb", true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
