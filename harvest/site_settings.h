#pragma once

// The site a build serves is a setting of the user's, so one package serves any site: the
// configuration file $XDG_CONFIG_HOME/harvester/harvester.conf (~/.config when the variable is
// unset, empty or relative), in Qt's INI format, may name the site base and the decimal
// separator of its prices:
//
//   [site]
//   base=http://shop.example.com/cat/
//   decimal=,
//
// The window and katalog-harvest read the same file, so a timer parses prices as the desktop
// does whatever the locale of the user's service manager. Without the file or a key the build's
// SITE_BASE and the locale's separator hold; katalog-harvest's --site-base and --decimal
// override the file.

#include <QChar>
#include <QString>
#include <optional>
#include <stdexcept>

namespace harvest {

// A setting of the file that cannot be used; what() names the file, the key and why.
class SiteSettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SiteSettings {
    QString file;                 // the file read (whether or not it exists)
    std::optional<QString> base;  // [site] base, checked as the build checks SITE_BASE
    std::optional<QChar> decimal; // [site] decimal: one character, not a digit, sign or blank
};

// The configuration file's path, by the rule above.
QString SiteSettingsFile();

// Reads the file; no file gives no settings. Throws SiteSettingsError for a file that cannot be
// read or parsed and for a value that is refused.
SiteSettings ReadSiteSettings(const QString& file = SiteSettingsFile());

// What is wrong with `text` as a decimal separator; nullptr when it is one character that no
// price may otherwise hold (not a digit, sign, exponent letter, or blank).
const char* DecimalFault(const QString& text);

// Makes the settings the process's: state::SiteBase and the separator DecimalSeparator gives.
void ApplySiteSettings(const SiteSettings& settings);

} // namespace harvest
