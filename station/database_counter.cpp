/*
 * Hands out serial numbers from a named counter row in an ODBC database shared by many stations.
 * CheckDatabaseCounter reads the next number, first creating the row from a start value when it is
 * missing. TakeDatabaseNumber increments the counter and records the number taken in one
 * transaction, retrying retryable failures. DatabaseCounter runs both through its DatabaseLink so
 * a caller's wait can be given up. The environment functions pass the connection and counter name
 * to worker processes, which rebuild a counter with HandedDatabaseCounter.
 */
#include "station/database_counter.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <chrono>
#include <thread>

#include "station/station_record.h"
#include "station/database_places.h"
#include "station/odbc_connection.h"

namespace {

// Serialization failures come in bursts when many stations take numbers at once; a short,
// growing pause lets the other transactions through.
constexpr int kAttempts = 20;

// Reads the first column of the first row as an unsigned decimal. A missing row or a NULL means
// the counter does not exist. A sign, blanks or trailing characters are refused, because
// from_chars must consume the whole text.
std::uint64_t NumberOf(const std::vector<SqlRow>& rows, const std::string& name) {
    std::uint64_t value = 0;
    if (rows.empty() || rows[0].empty() || !rows[0][0])
        throw DatabaseError("the database has no counter '" + name + "' (give --serial-start N to make it)", "");
    const std::string& text = *rows[0][0];
    const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || at != text.data() + text.size())
        throw DatabaseError("counter '" + name + "' holds '" + text + "', which is not a number", "");
    return value;
}

// A BIGINT column holds up to 2^63 - 1, less than the widest ASCII format.
void CheckFits(std::uint64_t number, std::uint64_t highest, const std::string& name) {
    // The limit is the smaller of the format's highest number and INT64_MAX, because the number
    // goes to SQL as an int64. A format allowing 20 digits is still capped at 9223372036854775807.
    highest = std::min<std::uint64_t>(highest, INT64_MAX);
    if (number > highest)
        throw DatabaseError("counter '" + name + "' is at " + std::to_string(number) +
                                ", which does not fit the serial format (at most " + std::to_string(highest) + ")",
                            "");
}

const char* const kSelect = "SELECT next_value FROM m256_counters WHERE name = ?";

}  // namespace

std::uint64_t CheckDatabaseCounter(OdbcConnection& db, const std::string& name, std::optional<std::uint64_t> start,
                                   std::uint64_t highest) {
    std::vector<SqlRow> rows = db.Run(kSelect, {name});
    // The row is made only when a start was given. Without one, a missing counter falls through to
    // NumberOf's error.
    if (rows.empty() && start) {
        CheckFits(*start, highest, name);
        try {
            db.Run("INSERT INTO m256_counters (name, next_value) VALUES (?, ?)", {name, static_cast<std::int64_t>(*start)});
        } catch (const DatabaseError& e) {
            // Another station made it first: its start stands.
            if (!e.KeyViolation()) throw;
        }
        // Reads the row again rather than using *start, so a row another station inserted first
        // gives its own value.
        rows = db.Run(kSelect, {name});
    }
    const std::uint64_t next = NumberOf(rows, name);
    CheckFits(next, highest, name);
    return next;
}

std::uint64_t TakeDatabaseNumber(OdbcConnection& db, const std::string& name, std::uint64_t highest,
                                 const std::string& station) {
    // Each attempt is its own transaction: Begin, the update, the read-back and the log insert,
    // then Commit.
    for (int attempt = 1;; ++attempt) {
        db.Begin();
        try {
            std::int64_t changed = 0;
            // The increment comes first, and the number taken is the value before it. For example,
            // next_value 1000 becomes 1001, and 1000 is returned.
            db.Run("UPDATE m256_counters SET next_value = next_value + 1 WHERE name = ?", {name}, &changed);
            if (changed == 0)
                throw DatabaseError("the database has no counter '" + name + "' (give --serial-start N to make it)", "");
            const std::uint64_t number = NumberOf(db.Run(kSelect, {name}), name) - 1;
            CheckFits(number, highest, name);
            db.Run("INSERT INTO m256_serials (counter_name, serial, taken_at, station) VALUES (?, ?, ?, ?)",
                   {name, static_cast<std::int64_t>(number), UtcTimeText(std::chrono::system_clock::now()),
                    station.substr(0, 200)});
            db.Commit();
            return number;
        } catch (const DatabaseError& e) {
            // Rolling back undoes the increment, so a failed attempt uses up no number.
            db.Rollback();
            // At most kAttempts (20) tries are made, and an error that is not retryable is raised
            // on the first.
            if (!e.Retryable() || attempt == kAttempts) throw;
        }
        // The pause grows by 2 ms per attempt: 2 ms after the first attempt, 38 ms after the
        // nineteenth, 380 ms in all.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * attempt));
    }
}

namespace {

constexpr const char* kConnectionVariable = "M256PROG_DATABASE";
constexpr const char* kCounterVariable = "M256PROG_SERIAL_COUNTER";
constexpr const char* kTimeoutVariable = "M256PROG_DATABASE_TIMEOUT";

template <typename T>
T Stoppable(DatabaseLink& link, std::function<T(OdbcConnection&)> work, const LockWait& wait) {
    // Without a giveUp callback, the work runs with a stop check that never fires.
    const std::function<bool()> stopped = wait.giveUp ? wait.giveUp : [] { return false; };
    try {
        return link.Call<T>(std::move(work), stopped);
    } catch (const DatabaseError& e) {
        // A cancel caused by the stop check is raised as an abandoned wait, not as a database
        // failure.
        if (e.Cancelled()) throw LockWaitAbandoned("stopped while the database was asked for a serial number");
        throw;
    }
}

}  // namespace

DatabaseCounter::DatabaseCounter(const DatabaseAccess& access, std::string name, std::uint64_t highest,
                                 std::string station, std::optional<std::uint64_t> start)
    : link_(access), name_(std::move(name)), highest_(highest), station_(std::move(station)), start_(start) {}

std::uint64_t DatabaseCounter::Next(const LockWait& wait) {
    // The lambda holds its own copies of the name, start and limit.
    return Stoppable<std::uint64_t>(
        link_,
        [name = name_, start = start_, highest = highest_](OdbcConnection& db) {
            return CheckDatabaseCounter(db, name, start, highest);
        },
        wait);
}

std::uint64_t DatabaseCounter::Take(const LockWait& wait) {
    // No start is passed here, so Take never creates the counter, and a missing row fails.
    return Stoppable<std::uint64_t>(
        link_,
        [name = name_, highest = highest_, station = station_](OdbcConnection& db) {
            return TakeDatabaseNumber(db, name, highest, station);
        },
        wait);
}

// Puts the connection, the counter name and the timeout in the environment, where
// HandedDatabaseCounter reads them back.
void HandDatabaseToWorkers(const DatabaseAccess& access, const std::string& counter) {
    SetEnvironment(kConnectionVariable, access.connection);
    SetEnvironment(kCounterVariable, counter);
    SetEnvironment(kTimeoutVariable, std::to_string(access.timeoutSeconds));
}

std::unique_ptr<DatabaseCounter> HandedDatabaseCounter(std::uint64_t highest, const std::string& station) {
    const std::optional<std::string> connection = EnvironmentValue(kConnectionVariable);
    const std::optional<std::string> counter = EnvironmentValue(kCounterVariable);
    // Both the connection and the counter name must be present; otherwise no counter was handed,
    // and nullptr is returned.
    if (!connection || !counter) return nullptr;
    // The timeout is 5 seconds unless the variable holds a number. from_chars leaves the value at
    // 5 when the text does not start with digits.
    DatabaseAccess access{*connection, 5};
    if (const std::optional<std::string> timeout = EnvironmentValue(kTimeoutVariable))
        std::from_chars(timeout->data(), timeout->data() + timeout->size(), access.timeoutSeconds);
    return std::make_unique<DatabaseCounter>(access, *counter, highest, station);
}
