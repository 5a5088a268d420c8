#pragma once
// Serial numbers from a counter row in the database, shared by every station of a line.
#include <cstdint>
#include <optional>
#include <string>

class OdbcConnection;

// The next number counter `name` would give, without taking it. A missing counter is made
// with `start` when one is given; without it that is a DatabaseError naming --serial-start.
// A number beyond `highest` (what the serial format holds) is a DatabaseError too.
std::uint64_t CheckDatabaseCounter(OdbcConnection& db, const std::string& name, std::optional<std::uint64_t> start,
                                   std::uint64_t highest);

// Takes the next number in one transaction, committed before it returns: the counter row is
// moved on (which locks it against every other station), its value read, and the number
// registered in m256_serials under its primary key. A serialization failure or a deadlock
// runs the transaction again. Raises DatabaseError; then this call took no number.
std::uint64_t TakeDatabaseNumber(OdbcConnection& db, const std::string& name, std::uint64_t highest,
                                 const std::string& station);

#include <memory>

#include "station/database_link.h"
#include "station/serial_counter.h"

// The counter behind the station's counter interface. A stop (LockWait::giveUp) ends a
// call in progress; then nothing was taken (LockWaitAbandoned).
class DatabaseCounter final : public SerialCounter {
public:
    DatabaseCounter(const DatabaseAccess& access, std::string name, std::uint64_t highest, std::string station,
                    std::optional<std::uint64_t> start = std::nullopt);
    std::uint64_t Next(const LockWait& wait) override;
    std::uint64_t Take(const LockWait& wait) override;
    // Connects now, in the background (DatabaseLink::Warm).
    void Warm() { link_.Warm(); }

private:
    DatabaseLink link_;
    std::string name_;
    std::uint64_t highest_;
    std::string station_;
    std::optional<std::uint64_t> start_;
};

// What a worker process needs to take its board's number: the front end hands it over in the
// environment, never on a command line that every user of the machine can read.
void HandDatabaseToWorkers(const DatabaseAccess& access, const std::string& counter);
// The counter the front end handed over; nothing when it handed over none.
std::unique_ptr<DatabaseCounter> HandedDatabaseCounter(std::uint64_t highest, const std::string& station);
