/*
 * Picks the database connection string from the --database option, or from M256PROG_DATABASE when
 * no option is given. An option starting with @ names a file that must hold one non-empty line
 * once trailing newlines, carriage returns and spaces are trimmed. A file other users can read
 * still yields its string, with a warning set for the caller to show.
 */
#include "station/database_source.h"

#include "station/durable_file.h"
#include "station/database_places.h"

std::optional<DatabaseSource> FindDatabase(const std::optional<std::string>& option) {
    if (!option) {
        std::optional<std::string> value = EnvironmentValue("M256PROG_DATABASE");
        // An empty variable counts the same as an unset one: no database.
        if (!value || value->empty()) return std::nullopt;
        return DatabaseSource{*value, "M256PROG_DATABASE", std::nullopt};
    }
    if (option->front() != '@') return DatabaseSource{*option, "--database", std::nullopt};
    const std::string path = option->substr(1);
    std::optional<std::string> text = ReadIfPresent(path);
    if (!text) throw FileError("the connection file " + path + " does not exist (--database @FILE)");
    // One line, as an editor leaves it.
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r' || text->back() == ' ')) text->pop_back();
    // A newline left after trimming means a second line, such as "dsn\nuser" read from the file.
    if (text->empty() || text->find('\n') != std::string::npos)
        throw FileError("the connection file " + path + " must hold the connection string on one line");
    DatabaseSource source{*text, "--database @" + path, std::nullopt};
    if (ReadableByOthers(path))
        source.warning = "the connection file " + path +
                         " may be read by other users of this machine, and it may hold a password: chmod 600 it";
    return source;
}
