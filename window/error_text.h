#pragma once

#include <QString>
#include <exception>

// How an error reads in the application's error box, apart from the box itself: katalog-harvest
// prints the same text without a window.
namespace window {

// The text a user reads for an error: the innermost nested message that has one, full-stop rule
// applied.
QString ErrorText(const std::exception& error);

// Adds "." when the text ends in a character whose code is above that of ".".
QString WithFullStop(const QString& text);

} // namespace window
