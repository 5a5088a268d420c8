/*
 * Runs SQL through ODBC on one connection per OdbcConnection and keeps the password out of every
 * error text. The constructor connects with the timeouts set; Run binds parameters, executes the
 * text directly and reads every column of every row as text or null; Begin turns autocommit off
 * until Commit or Rollback turns it back on. Cancel may come from another thread: it sets a flag
 * that fails every later Run and cancels the statement in flight, which Statement publishes under
 * a mutex. Errors become DatabaseError with the first SQLSTATE, HY008 or the flag marking a
 * cancel.
 */
#include "station/odbc_connection.h"

// <windows.h> first on Windows: the ODBC headers use its types.
#include "station/odbc_system.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cctype>
#include <cstring>

namespace {

// tolower takes an unsigned char value, so each char is cast first, which keeps bytes above 127
// defined.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Where each KEY=VALUE pair of a connection string starts and its value spans; a braced
// value ({a;b}) may hold semicolons, and "}}" inside braces is a brace.
struct Pair {
    std::string key;
    std::size_t valueFrom;
    std::size_t valueTo;
};

// The key runs to the next '=', trimmed of spaces and a leading ';'; a value starting with '{'
// runs to its closing brace, skipping doubled "}}", then on to the next ';' or the end. For
// "UID=a;PWD={x;y}}z}" the second pair has key "pwd" and value "{x;y}}z}".
std::vector<Pair> Pairs(const std::string& text) {
    std::vector<Pair> pairs;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t equals = text.find('=', at);
        if (equals == std::string::npos) break;
        std::string key = text.substr(at, equals - at);
        while (!key.empty() && (key.front() == ' ' || key.front() == ';')) key.erase(0, 1);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        std::size_t end = equals + 1;
        if (end < text.size() && text[end] == '{') {
            ++end;
            while (end < text.size()) {
                if (text[end] == '}' && end + 1 < text.size() && text[end + 1] == '}') {
                    end += 2;
                } else if (text[end] == '}') {
                    ++end;
                    break;
                } else {
                    ++end;
                }
            }
        }
        // Any text between a closing brace and the next ';' stays in the value; with no ';' left,
        // find gives npos and min clamps it to the length.
        end = std::min(text.find(';', end), text.size());
        pairs.push_back({Lower(key), equals + 1, end});
        at = end + 1;
    }
    return pairs;
}

bool IsSecretKey(const std::string& key) { return key == "pwd" || key == "password"; }

// The password's value as it is in the string, braces taken off.
std::string SecretOf(const std::string& connection) {
    for (const Pair& pair : Pairs(connection)) {
        if (!IsSecretKey(pair.key)) continue;
        std::string value = connection.substr(pair.valueFrom, pair.valueTo - pair.valueFrom);
        // Only the outer braces come off: "{x;y}}z}" gives "x;y}}z", its doubled brace left as
        // written.
        if (value.size() >= 2 && value.front() == '{' && value.back() == '}') value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

std::string MaskText(std::string text, const std::string& secret) {
    // A password of a few letters would mask ordinary words of the message: those are left.
    if (secret.size() < 4) return text;
    // Each replacement is three characters, so the next search starts just past the "***":
    // "abcdabcd" with secret "abcd" becomes "***abcd" and then "******".
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
        text.replace(at, secret.size(), "***");
    return text;
}

}  // namespace

std::string MaskConnectionSecrets(const std::string& connection) {
    std::string masked = connection;
    const std::vector<Pair> pairs = Pairs(connection);
    // Replacing from the last pair back keeps the offsets of the earlier pairs right while the
    // later values change length.
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it)
        if (IsSecretKey(it->key)) masked.replace(it->valueFrom, it->valueTo - it->valueFrom, "***");
    return masked;
}

struct OdbcConnection::Handles {
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    // Set only once SQLDriverConnect succeeds, so the destructor disconnects only a live
    // connection.
    bool connected = false;
    // The statement being run, for Cancel() from another thread; freed under the lock.
    std::mutex statementLock;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    // Set by Cancel and never cleared, so one stop fails every later Run on this connection.
    std::atomic<bool> cancelled{false};

    // Frees in the reverse order of allocation: disconnect, then the connection handle, then the
    // environment.
    ~Handles() {
        if (connected) SQLDisconnect(connection);
        if (connection != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, connection);
        if (environment != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, environment);
    }
};

namespace {

// Every diagnostic record of the handle in one line: "[08001] could not connect…; [01000] …".
DatabaseError Failure(const std::string& what, SQLSMALLINT type, SQLHANDLE handle, const std::string& secret,
                      bool cancelled) {
    std::string text;
    std::string firstState;
    // Reads up to eight diagnostic records, stopping at the first the driver does not have.
    for (SQLSMALLINT i = 1; handle != SQL_NULL_HANDLE && i <= 8; ++i) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN r = SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length);
        if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO) break;
        // The driver writes a terminated string into the zeroed buffer; trailing line breaks are
        // trimmed and inner ones turned into spaces to keep one line.
        std::string line(reinterpret_cast<const char*>(message));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
        for (char& c : line)
            if (c == '\n' || c == '\r') c = ' ';
        const std::string code(reinterpret_cast<const char*>(state));
        if (firstState.empty()) firstState = code;
        text += (text.empty() ? "" : "; ") + ("[" + code + "] ") + line;
    }
    if (text.empty()) text = "the driver gave no reason";
    // SQLSTATE HY008 is the driver's word for a cancelled operation.
    cancelled = cancelled || firstState == "HY008";
    // Masked twice: the password's value wherever the driver echoed it, and any PWD= pair echoed
    // as a connection string.
    return DatabaseError(MaskConnectionSecrets(MaskText(what + ": " + text, secret)), firstState, cancelled);
}

bool Succeeded(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }

// ODBC takes an integer attribute's value in the place of its pointer argument.
SQLPOINTER Attribute(SQLULEN value) {
    return reinterpret_cast<SQLPOINTER>(value);  // NOLINT(performance-no-int-to-ptr): the API's own convention
}

// A statement handle, freed on every way out; Cancel() sees it while it lives.
class Statement {
public:
    // The handle is made outside the lock and published under it, so Cancel, reading under the
    // same lock, sees either no handle or this one.
    Statement(OdbcConnection::Handles& handles, const std::string& secret) : handles_(handles), secret_(secret) {
        SQLHSTMT statement = SQL_NULL_HSTMT;
        if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, handles_.connection, &statement)))
            throw Failure("cannot make a statement", SQL_HANDLE_DBC, handles_.connection, secret_, false);
        const std::lock_guard<std::mutex> lock(handles_.statementLock);
        handles_.statement = statement;
    }
    // Freed and cleared under the lock, so Cancel on another thread never passes a freed handle to
    // SQLCancel.
    ~Statement() {
        const std::lock_guard<std::mutex> lock(handles_.statementLock);
        SQLFreeHandle(SQL_HANDLE_STMT, handles_.statement);
        handles_.statement = SQL_NULL_HSTMT;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    SQLHSTMT Handle() const { return handles_.statement; }
    // SQL_NO_DATA passes: an UPDATE or DELETE that matched no rows returns it.
    void Check(SQLRETURN r, const std::string& what) const {
        if (!Succeeded(r) && r != SQL_NO_DATA)
            throw Failure(what, SQL_HANDLE_STMT, handles_.statement, secret_, handles_.cancelled.load());
    }

private:
    OdbcConnection::Handles& handles_;
    const std::string& secret_;
};

// The statement's first words, to say which statement failed without its values (there are
// none in the text) or its whole length.
std::string StatementName(const std::string& sql) {
    // Text up to the first '(' or 48 characters, whichever comes first: "CREATE TABLE
    // m256_counters (name …" gives "CREATE TABLE m256_counters" once the trailing space is popped.
    std::string name = sql.substr(0, std::min<std::size_t>(sql.find('('), 48));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

}  // namespace

OdbcConnection::OdbcConnection(const std::string& connection, int timeoutSeconds)
    : handles_(std::make_unique<Handles>()), secret_(SecretOf(connection)), timeoutSeconds_(timeoutSeconds) {
    Handles& h = *handles_;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h.environment)))
        throw DatabaseError("cannot start ODBC: the driver manager gave no environment", "");
    // ODBC 3 behaviour must be set on the environment before a connection handle can be allocated
    // from it.
    SQLSetEnvAttr(h.environment, SQL_ATTR_ODBC_VERSION, Attribute(SQL_OV_ODBC3), 0);
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, h.environment, &h.connection)))
        throw Failure("cannot start ODBC", SQL_HANDLE_ENV, h.environment, secret_, false);
    // One timeout serves the login, each request on the connection and, in Run, each query.
    SQLPOINTER seconds = Attribute(static_cast<SQLULEN>(timeoutSeconds));
    SQLSetConnectAttr(h.connection, SQL_ATTR_LOGIN_TIMEOUT, seconds, 0);
    SQLSetConnectAttr(h.connection, SQL_ATTR_CONNECTION_TIMEOUT, seconds, 0);
    std::vector<SQLCHAR> text(connection.begin(), connection.end());
    text.push_back(0);
    SQLCHAR completed[1024];
    SQLSMALLINT length = 0;
    // SQL_DRIVER_NOPROMPT makes a string that lacks something fail instead of opening a dialog.
    const SQLRETURN r = SQLDriverConnect(h.connection, nullptr, text.data(), SQL_NTS, completed, sizeof completed, &length,
                                         SQL_DRIVER_NOPROMPT);
    if (!Succeeded(r))
        throw Failure("cannot connect to the database (" + MaskConnectionSecrets(connection) + ")", SQL_HANDLE_DBC,
                      h.connection, secret_, false);
    h.connected = true;
}

OdbcConnection::~OdbcConnection() = default;

std::vector<SqlRow> OdbcConnection::Run(const std::string& sql, const std::vector<SqlValue>& parameters,
                                        std::int64_t* changed) {
    // A stop that came between statements fails here, before a new statement is made.
    if (handles_->cancelled) throw DatabaseError("the database call was cancelled by a stop", "HY008", true);
    const Statement statement(*handles_, secret_);
    const std::string name = StatementName(sql);
    SQLSetStmtAttr(statement.Handle(), SQL_ATTR_QUERY_TIMEOUT,
                   Attribute(static_cast<SQLULEN>(timeoutSeconds_)), 0);
    // The values and their lengths stay in place until the statement has run.
    std::vector<SQLLEN> lengths(parameters.size());
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const auto column = static_cast<SQLUSMALLINT>(i + 1);
        const SqlValue& value = parameters[i];
        SQLRETURN r = SQL_SUCCESS;
        if (const auto* s = std::get_if<std::string>(&value)) {
            lengths[i] = static_cast<SQLLEN>(s->size());
            // An empty string binds with column size 1 and length 0, so it goes as empty text, not
            // null; the string's own buffer is bound in place.
            r = SQLBindParameter(statement.Handle(), column, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                 std::max<SQLULEN>(s->size(), 1), 0, const_cast<char*>(s->data()),
                                 static_cast<SQLLEN>(s->size()), &lengths[i]);
        } else if (const auto* n = std::get_if<std::int64_t>(&value)) {
            lengths[i] = 0;
            r = SQLBindParameter(statement.Handle(), column, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                                 const_cast<std::int64_t*>(n), 0, &lengths[i]);
        } else if (const auto* d = std::get_if<double>(&value)) {
            lengths[i] = 0;
            r = SQLBindParameter(statement.Handle(), column, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0,
                                 const_cast<double*>(d), 0, &lengths[i]);
        } else {
            // Any other alternative binds as a null VARCHAR: the SQL_NULL_DATA length tells the
            // driver there is no value.
            lengths[i] = SQL_NULL_DATA;
            r = SQLBindParameter(statement.Handle(), column, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0,
                                 &lengths[i]);
        }
        statement.Check(r, name + ": parameter " + std::to_string(i + 1));
    }
    // Bound first, then sent with the statement in one call: a statement used once needs no
    // prepared plan of its own on the server.
    std::vector<SQLCHAR> text(sql.begin(), sql.end());
    text.push_back(0);
    statement.Check(SQLExecDirect(statement.Handle(), text.data(), SQL_NTS), name);
    if (changed != nullptr) {
        SQLLEN count = 0;
        // Read right after execution and before any fetch.
        statement.Check(SQLRowCount(statement.Handle(), &count), name);
        *changed = count;
    }

    std::vector<SqlRow> rows;
    SQLSMALLINT columns = 0;
    statement.Check(SQLNumResultCols(statement.Handle(), &columns), name);
    // No result columns means a statement such as INSERT or CREATE, with no rows to fetch.
    if (columns == 0) return rows;
    for (;;) {
        const SQLRETURN r = SQLFetch(statement.Handle());
        if (r == SQL_NO_DATA) break;
        statement.Check(r, name);
        SqlRow row;
        for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
            // Long text comes in pieces: each call gives the next part of the column.
            std::string cell;
            bool null = false;
            for (;;) {
                char part[512];
                SQLLEN length = 0;
                // Asked for as SQL_C_CHAR, so numbers come back in their text form.
                const SQLRETURN g = SQLGetData(statement.Handle(), c, SQL_C_CHAR, part, sizeof part, &length);
                if (g == SQL_NO_DATA) break;
                statement.Check(g, name);
                if (length == SQL_NULL_DATA) {
                    null = true;
                    break;
                }
                // On truncation the 512-byte buffer holds 511 bytes and a terminator: a 1200-byte
                // text arrives as 511, 511 and a final 178 read by strlen.
                const bool more = g == SQL_SUCCESS_WITH_INFO && (length == SQL_NO_TOTAL || length >= SQLLEN{sizeof part});
                cell.append(part, more ? sizeof part - 1 : std::strlen(part));
                if (!more) break;
            }
            row.push_back(null ? std::nullopt : std::optional<std::string>(cell));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void OdbcConnection::Begin() {
    // With autocommit off, what Run does next stays uncommitted until Commit or Rollback.
    if (!Succeeded(SQLSetConnectAttr(handles_->connection, SQL_ATTR_AUTOCOMMIT,
                                     Attribute(SQL_AUTOCOMMIT_OFF), 0)))
        throw Failure("cannot begin a transaction", SQL_HANDLE_DBC, handles_->connection, secret_, false);
}

void OdbcConnection::Commit() {
    const SQLRETURN r = SQLEndTran(SQL_HANDLE_DBC, handles_->connection, SQL_COMMIT);
    if (!Succeeded(r)) throw Failure("the commit failed", SQL_HANDLE_DBC, handles_->connection, secret_, false);
    // Autocommit goes back on only after a commit succeeds; a failed commit throws first and
    // leaves it off.
    SQLSetConnectAttr(handles_->connection, SQL_ATTR_AUTOCOMMIT,
                      Attribute(SQL_AUTOCOMMIT_ON), 0);
}

void OdbcConnection::Rollback() noexcept {
    // Results are ignored: it runs on error paths where it must not throw, and schema checks call
    // it without a transaction begun.
    SQLEndTran(SQL_HANDLE_DBC, handles_->connection, SQL_ROLLBACK);
    SQLSetConnectAttr(handles_->connection, SQL_ATTR_AUTOCOMMIT,
                      Attribute(SQL_AUTOCOMMIT_ON), 0);
}

void OdbcConnection::Cancel() {
    // The flag is set before the lock, so a Run not yet past its check refuses to start; the
    // running statement is cancelled under the lock that keeps it from being freed meanwhile.
    handles_->cancelled = true;
    const std::lock_guard<std::mutex> lock(handles_->statementLock);
    if (handles_->statement != SQL_NULL_HSTMT) SQLCancel(handles_->statement);
}

std::string OdbcConnection::ServerName() {
    SQLCHAR name[128] = {};
    SQLSMALLINT length = 0;
    // A generic name when the driver gives none, so a message can still be phrased.
    if (!Succeeded(SQLGetInfo(handles_->connection, SQL_DBMS_NAME, name, sizeof name, &length))) return "the server";
    return reinterpret_cast<const char*>(name);
}
