#pragma once

#include <QString>
#include <exception>

// How an error of a harvest reads to its user: the window's error box shows this text, and
// katalog-harvest prints it without a window.
namespace harvest {

// The text a user reads for an error: the innermost nested message that has one, full-stop rule
// applied.
QString ErrorText(const std::exception& error);

// Adds "." when the text ends in a character whose code is above that of ".".
QString WithFullStop(const QString& text);

} // namespace harvest
