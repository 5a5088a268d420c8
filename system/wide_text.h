#pragma once
// Text is UTF-8 everywhere inside the tool; Windows' W functions take UTF-16. Every Win32
// call widens its texts here and narrows what it gets back, so "C:\Прошивки\плата 1.hex"
// arrives whole. Windows only.
#include <string>
#include <string_view>

// UTF-8 to UTF-16. A byte that is no UTF-8 becomes U+FFFD.
std::wstring Widen(std::string_view utf8);
// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);
