#pragma once
// One connection to an SQL server through ODBC (unixODBC on Linux, odbc32.dll on Windows).
// Every value reaches the server as a bound parameter, never pasted into the SQL text. Every
// failure becomes one DatabaseError whose text holds the driver's diagnostics with the
// connection string's secrets masked. Another thread may cancel the call in progress.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "station/durable_file.h"

// A call the server or its driver refused, or a server that could not be reached. It is the
// store's FileError, as a serial file's or a record's failure is.
class DatabaseError : public FileError {
public:
    DatabaseError(const std::string& text, std::string sqlState, bool cancelled = false)
        : FileError(text), sqlState_(std::move(sqlState)), cancelled_(cancelled) {}
    // The first diagnostic's SQLSTATE ("40001", "08001"); empty when the text is ours.
    const std::string& SqlState() const { return sqlState_; }
    // The call was cancelled by a stop.
    bool Cancelled() const { return cancelled_; }
    // A serialization failure or a deadlock: the transaction may simply be run again.
    bool Retryable() const { return sqlState_ == "40001" || sqlState_ == "40P01"; }
    // The server refused a row that would break a key (a unit or a number already there).
    bool KeyViolation() const { return sqlState_.rfind("23", 0) == 0; }

private:
    std::string sqlState_;
    bool cancelled_;
};

// The connection string with the values of PWD= and Password= (in any letter case, braced
// or not) replaced by "***", for every text that is shown.
std::string MaskConnectionSecrets(const std::string& connection);

// A parameter: text, a whole number, a fraction, or NULL.
using SqlValue = std::variant<std::monostate, std::string, std::int64_t, double>;
// A result row: each column as text, or nothing for NULL.
using SqlRow = std::vector<std::optional<std::string>>;

class OdbcConnection {
public:
    // Connects with a log-in time-out, and applies the same limit to every query after.
    // Raises DatabaseError.
    OdbcConnection(const std::string& connection, int timeoutSeconds);
    ~OdbcConnection();
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    // Runs one statement with its parameters; returns the rows of a query, the count of rows
    // changed in `changed` when asked. Raises DatabaseError.
    std::vector<SqlRow> Run(const std::string& sql, const std::vector<SqlValue>& parameters = {},
                            std::int64_t* changed = nullptr);

    // Transactions: Begin() turns auto-commit off until Commit() or Rollback().
    void Begin();
    void Commit();
    // Never raises: a rollback that fails leaves the server to roll back when it drops us.
    void Rollback() noexcept;

    // From any thread: cancels the statement in progress, if any, and marks the connection
    // stopped so that no further statement starts.
    void Cancel();

    // The driver's name for the server ("PostgreSQL", "SQLite"), for the notes users see.
    std::string ServerName();

    struct Handles;

private:
    std::unique_ptr<Handles> handles_;
    std::string secret_;  // the password's value, masked in every diagnostic too
    int timeoutSeconds_;
};
