#pragma once
// The encodings a registry export file comes in, to and from the UTF-8 the settings file is
// read in. Plain C++: the command-line front end links the settings file without Qt.
#include <optional>
#include <string>
#include <string_view>

// UTF-16LE code units as UTF-8. A surrogate without its partner is written as the three bytes
// UTF-8 would give its value, so that it goes back to the same unit; an odd last byte is no
// code unit and is left out.
std::string Utf16LeToUtf8(std::string_view bytes);
// Back to UTF-16LE code units (no byte order mark); nothing when the text is not UTF-8 (apart
// from the lone surrogates above), so nothing is ever written half in one encoding.
std::optional<std::string> Utf8ToUtf16Le(std::string_view text);

// Windows-1251, the ANSI code page of Cyrillic Windows. Each of the 256 bytes stands for one
// character (0x98, which the code page leaves unassigned, for U+0098), so a text read goes back
// to the same bytes.
std::string Windows1251ToUtf8(std::string_view bytes);
// Nothing when the text holds a character the code page has no byte for, or is not UTF-8.
std::optional<std::string> Utf8ToWindows1251(std::string_view text);
