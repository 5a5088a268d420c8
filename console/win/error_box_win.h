#pragma once
// The error box: the error icon, OK, the program file's name as caption, the text and,
// after a blank line, the advice when there is some.
#include <windows.h>

#include <string>

void ShowErrorBox(HWND owner, const std::string& text, const std::string& advice);
// "m256prog.exe", or whatever the program file is called.
std::wstring ProgramFileName();
