/*
 * Reads the optional INI file into a SiteSettings value and, as a separate step, copies that value
 * into the process-wide state. Reading changes no global, so a caller can still replace single
 * values in the result before ApplySiteSettings. Both keys pass a fault check that returns a
 * reason or nullptr, and the first fault ends the reading with a SiteSettingsError.
 */
#include "harvest/site_settings.h"

#include "harvest/price_conversion.h"
#include "harvest/site_base.h"
#include "store/user_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace harvest {
namespace {

[[noreturn]] void Refuse(const QString& file, const QString& why) {
    throw SiteSettingsError(QString(file + u": "_s + why).toStdString());
}

// INI reads an unquoted comma as a list's separator: "decimal=," is the list of two empty
// texts, which stands for the comma written.
QString Text(const QVariant& value) {
    if (value.typeId() == QMetaType::QStringList) {
        return value.toStringList().join(u',');
    }
    return value.toString();
}

} // namespace

QString SiteSettingsFile() {
    return QDir(store::UserConfigFolder()).filePath(u"harvester/harvester.conf"_s);
}

const char* DecimalFault(const QString& text) {
    // The size counts UTF-16 units, so a character stored as a surrogate pair is refused too;
    // refusing empty text here is what makes front() below valid.
    if (text.size() != 1) {
        return "it is not one character";
    }
    const QChar c = text.front();
    if (c.isDigit() || c.isSpace() || c == u'+' || c == u'-' || c == u'e' || c == u'E') {
        return "a digit, a sign, an exponent's E or a blank cannot be one";
    }
    return nullptr;
}

SiteSettings ReadSiteSettings(const QString& file) {
    SiteSettings settings;
    settings.file = file;
    if (!QFileInfo::exists(file)) {
        return settings;
    }
    // Tested apart from the parse, so that the message tells a permission problem from a malformed
    // file.
    if (!QFileInfo(file).isReadable()) {
        Refuse(file, u"the file cannot be read"_s);
    }
    QSettings ini(file, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        Refuse(file, u"the file is not in the INI format ([site] base=..., decimal=...)"_s);
    }
    if (const QVariant base = ini.value(u"site/base"_s); base.isValid()) {
        const QString text = Text(base).trimmed();
        if (const char* fault = SiteBaseFault(text)) {
            Refuse(file, u"[site] base \""_s + text + u"\" is refused: "_s +
                             QString::fromUtf8(fault) + u"; it must be http://HOST[:PORT]/cat/"_s);
        }
        settings.base = text;
    }
    if (const QVariant decimal = ini.value(u"site/decimal"_s); decimal.isValid()) {
        // Not trimmed, unlike the base: a quoted blank has to reach DecimalFault to be refused as
        // a blank.
        const QString text = Text(decimal);
        if (const char* fault = DecimalFault(text)) {
            Refuse(file, u"[site] decimal \""_s + text + u"\" is refused: "_s +
                             QString::fromUtf8(fault) + u"; write decimal=, or decimal=."_s);
        }
        settings.decimal = text.front();
    }
    return settings;
}

void ApplySiteSettings(const SiteSettings& settings) {
    if (settings.base) {
        state::SiteBase = *settings.base;
    }
    // Assigned even when empty, unlike the base: a missing decimal clears one applied earlier,
    // while a missing base leaves state::SiteBase as it was.
    state::Decimal = settings.decimal;
}

} // namespace harvest
