#pragma once
// What the database client asks of the system beside ODBC.
#include <optional>
#include <string>

// The spool's default place: the user's state folder (on Linux $XDG_STATE_HOME or
// ~/.local/state, on Windows %LOCALAPPDATA%), then m256prog/spool.jsonl; its folders are
// made. Raises FileError when there is no such folder and it cannot be made.
std::string DefaultSpoolPath();

// Whether users other than the owner may read the file (its mode on Linux). Windows files
// carry access lists that the owner's tools manage: nothing is said there.
bool ReadableByOthers(const std::string& path);

// Sets a variable of this process's environment, which the workers it starts inherit.
void SetEnvironment(const std::string& name, const std::string& value);
std::optional<std::string> EnvironmentValue(const std::string& name);
