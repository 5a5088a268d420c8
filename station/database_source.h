#pragma once
// Where the connection string comes from: --database CONNECTION, --database @FILE (a file
// only its owner may read), or M256PROG_DATABASE. A command line is visible to every user of
// the machine; a file or the environment is not.
#include <optional>
#include <string>

struct DatabaseSource {
    std::string connection;
    std::string from;                    // "--database", "--database @/etc/m256prog/db", "M256PROG_DATABASE"
    std::optional<std::string> warning;  // for a file other users may read
};

// Nothing when no database is named. Raises FileError when @FILE cannot be read or is empty.
std::optional<DatabaseSource> FindDatabase(const std::optional<std::string>& option);
