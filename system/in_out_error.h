#pragma once
#include <string>

#include "system/file_errors.h"

// The operator's text for a file error code: 2 "File not found", 3 "Invalid filename",
// 4 "Too many open files", 5 "File access denied", 100 "Read beyond end of file",
// 101 "Disk full", 106 "Invalid numeric input", any other "I/O error N".
std::string InOutErrorText(int code);

// The file error for a failed system call: errno values of the same meaning take the code
// operators know; any other keeps errno as its code, shown as "I/O error N".
EInOutError InOutErrorFromErrno(int error);
