#pragma once
// A connection to the database that a stop can always end: every call runs on a thread of
// the link's own while the caller waits. At a stop the statement in progress is cancelled
// (SQLCancel); a call that has still not returned 0.5 s later (a log-in to a server that
// stopped answering, a driver that ignores the cancel) is given up, and its thread is left
// to end with the process. The connection is made on the first call and made again after
// a call failed, so a server that went away and came back is used again.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "station/odbc_connection.h"

struct DatabaseAccess {
    std::string connection;  // the ODBC connection string, secrets and all
    int timeoutSeconds = 5;  // log-in and each query
};

class DatabaseLink {
public:
    explicit DatabaseLink(DatabaseAccess access);
    ~DatabaseLink();
    DatabaseLink(const DatabaseLink&) = delete;
    DatabaseLink& operator=(const DatabaseLink&) = delete;

    // Runs `work` on the connection and returns what it returned, looking at `stopped` every
    // few milliseconds meanwhile. Raises what `work` raised, or DatabaseError (cancelled) when
    // a stop ended it. `work` must hold no reference to the caller's stack: a call given up
    // may still be running after Call() has returned.
    template <typename T>
    T Call(std::function<T(OdbcConnection&)> work, const std::function<bool()>& stopped) {
        auto result = std::make_shared<std::optional<T>>();
        Run([result, work](OdbcConnection& db) { *result = work(db); }, stopped);
        return std::move(**result);
    }

    // Starts making the connection now, without waiting, so that the first call finds it
    // made: a board's worker connects while its port opens. A failure here is the next
    // call's to meet again.
    void Warm();

    struct State;

private:
    void Run(std::function<void(OdbcConnection&)> work, const std::function<bool()>& stopped);
    std::shared_ptr<State> state_;
};
