#pragma once
// The port's setup dialog: modal, "Setup", six drop-down lists inside " Settings ", "OK" (the
// default button) and "Cancel"; Enter and Esc work. Its template is the program's resource
// IDD_SETUP.
#include <windows.h>

#include <optional>

#include "console/console_face.h"

std::optional<SetupChoice> RunSetupDialog(HINSTANCE instance, HWND owner, const SetupLists& lists);
