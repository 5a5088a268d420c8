#pragma once
// A Win32 file error in the words the converter uses on Linux (strerror's), so that its
// messages read the same on both systems; an error without a Linux twin gives its number.
#include <string>

namespace hex2bin {

// "cannot open (No such file or directory)", "cannot write (win error code: 1117)".
std::string Reason(const char* doing, unsigned long error);

// The texts for the conditions the converter finds itself rather than Windows.
inline constexpr const char* kIsADirectory = "Is a directory";
std::string Reason(const char* doing, const char* words);

}  // namespace hex2bin
