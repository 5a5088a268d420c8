#pragma once
// Unit records in the database, never lost: each line goes first into a local spool (a JSON
// Lines file appended durably under its lock), then a sender thread inserts what waits there,
// in order, and marks it confirmed. A line the server has not confirmed stays and is sent
// again when the server answers; its unit id, the row's primary key, makes a second insert of
// one record harmless. Stations on one machine may share a spool.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "station/durable_file.h"
#include "station/database_link.h"
#include "station/unit_record.h"

// A unit's id: a UUID (version 8) made from the SHA-256 of its record line, which names the
// board's start and end to the millisecond, its station and its slot. The same line always
// gives the same id: the station's own --record copy of a line, imported later, is known as
// the unit the spool sent already, and a second import of one file adds nothing.
std::string UnitIdForLine(const std::string& line);

// Inserts one record line (a JSON object) as a unit row, under its "unit_id" (or the id
// UnitIdForLine gives a line without one) and its "counter" (or `counter`). False when a unit
// with that id is there already. Raises DatabaseError; a line that is not a record object
// raises FileError.
bool InsertUnit(OdbcConnection& db, const std::string& line, const std::string& counter);

// The spool file, and beside it FILE.sent: how many of its bytes the server has confirmed.
class RecordSpool {
public:
    // Opens (or makes) the spool; a torn last line that a crash left is moved aside whole.
    explicit RecordSpool(const std::string& path);
    const std::optional<std::string>& Notice() const { return notice_; }
    const std::string& Path() const { return file_.Path(); }

    void Add(const std::string& line);
    // The whole lines not yet confirmed, in order.
    std::vector<std::string> Waiting();
    // `line` was the first waiting line and the server has it. When nothing waits any more
    // the spool is emptied. A line another sender confirmed first is left as it is.
    void Confirm(const std::string& line);
    // The same for lines that follow one another from the first waiting line on.
    void Confirm(const std::vector<std::string>& lines);
    // A line the server can never take goes to FILE.rejected (kept, and named), then counts
    // as confirmed.
    void Reject(const std::string& line);

private:
    std::uint64_t SentBytes() const;
    void ConfirmHeld(const std::string& run);
    std::mutex lock_;  // the file's lock keeps other processes out; this keeps out our own threads
    AppendOnlyFile file_;
    std::optional<std::string> notice_;
};

struct SpoolPass {
    std::size_t sent = 0;       // rows inserted
    std::size_t already = 0;    // units the server had already
    std::size_t rejected = 0;   // lines set apart into FILE.rejected
    std::size_t waiting = 0;    // lines still waiting after the pass
    std::optional<std::string> error;  // why the pass stopped early
};

// Sends the spool's waiting lines in order until none waits or the server fails.
SpoolPass SendSpool(DatabaseLink& link, RecordSpool& spool, const std::function<bool()>& stopped);

// The record in the database, behind the station's record interface.
class DatabaseRecords final : public UnitRecord {
public:
    // `counter`: the counter the station's numbers come from, kept with each unit.
    DatabaseRecords(const DatabaseAccess& access, const std::string& spoolPath, std::string counter,
                    std::function<bool()> stopped);
    ~DatabaseRecords() override;
    DatabaseRecords(const DatabaseRecords&) = delete;
    DatabaseRecords& operator=(const DatabaseRecords&) = delete;

    const std::string& SpoolPath() const { return spool_.Path(); }
    const std::optional<std::string>& Notice() const { return spool_.Notice(); }

    // Puts the line, with its unit id, into the spool on the disk, and wakes the sender.
    // Says how many wait when the server did not answer the last time. Raises RecordError.
    std::optional<std::string> Append(const std::string& line, const LockWait& wait) override;

    // Waits up to `limit` for the sender to have tried everything that waits; returns how many
    // lines still wait, and the server's last refusal.
    SpoolPass Flush(std::chrono::milliseconds limit);

private:
    void Send();

    RecordSpool spool_;
    std::string counter_;
    std::atomic<bool> quitting_{false};
    DatabaseLink link_;
    std::function<bool()> stopped_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool wake_ = false;
    bool quit_ = false;
    std::size_t passesBegun_ = 0;
    std::size_t passesDone_ = 0;
    SpoolPass last_;
    std::thread sender_;
};
