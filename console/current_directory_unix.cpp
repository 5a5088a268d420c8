/*
 * Reports the current folder as std::filesystem gives it.
 */
#include "console/console_system.h"

#include <filesystem>

std::string CurrentDirectory() { return std::filesystem::current_path().string(); }
