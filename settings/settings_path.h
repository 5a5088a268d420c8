#pragma once
#include <string>

// <the user's configuration folder>/Pelvorinth/ComPort1.reg, normally ~/.config/Pelvorinth.
std::string DefaultSettingsPath();
