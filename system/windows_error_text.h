#pragma once
// Windows' own text for a GetLastError() number, in UTF-8, without the closing full stop and
// line break ("The system cannot find the file specified"). Windows only.
#include <string>

std::string WindowsErrorText(unsigned long error);
