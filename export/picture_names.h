#pragma once

#include <string>
#include <string_view>

namespace katalog_export {

// File names for exported pictures that every common file system accepts: ASCII letters,
// digits and "-" only, at most kMaxBaseLength characters, never a device name of Windows.
// "_" never occurs in a base, so a name with "_<id>" appended can never meet the bare name of
// another code.
inline constexpr std::size_t kMaxBaseLength = 64;

std::string SafeBase(std::string_view code);
// Two codes whose bases are equal here share one file name on a case-blind file system.
std::string NameKey(std::string_view code);
// Bases that can never stand alone: empty, or a device name such as CON or LPT1.
bool NeedsSuffix(std::string_view base);
// ASCII letters and digits of the extension, at most 16.
std::string SafeExtension(std::string_view ext);

// CODE.ext for the first record of its name key, CODE_id.ext for every later one and for
// bases that cannot stand alone; no dot when the extension is empty.
std::string PictureFileName(std::string_view code, std::string_view ext, std::string_view id,
                            bool firstOfName);

} // namespace katalog_export
