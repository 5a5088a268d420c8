#include "station/database_schema.h"

#include "station/odbc_connection.h"

#include <optional>

namespace {

struct Table {
    const char* name;
    const char* create;
};

// VARCHAR lengths that every one of the servers allows in a key and in a row.
const Table kTables[] = {
    {"m256_counters",
     "CREATE TABLE m256_counters (name VARCHAR(100) NOT NULL PRIMARY KEY, next_value BIGINT NOT NULL)"},
    {"m256_serials",
     "CREATE TABLE m256_serials (counter_name VARCHAR(100) NOT NULL, serial BIGINT NOT NULL, "
     "taken_at VARCHAR(24) NOT NULL, station VARCHAR(200) NOT NULL, PRIMARY KEY (counter_name, serial))"},
    {"m256_units",
     "CREATE TABLE m256_units (unit_id CHAR(36) NOT NULL PRIMARY KEY, counter_name VARCHAR(100), serial BIGINT, "
     "start_time VARCHAR(24) NOT NULL, end_time VARCHAR(24) NOT NULL, station VARCHAR(200) NOT NULL, "
     "slot VARCHAR(400) NOT NULL, port VARCHAR(2000), image VARCHAR(2000), image_sha256 VARCHAR(64), "
     "crc VARCHAR(8), result VARCHAR(40) NOT NULL, message VARCHAR(2000), seconds DOUBLE PRECISION, "
     "resends BIGINT, tool VARCHAR(100), label VARCHAR(200))"},
};

// Whether a table is there: a query that names it fails when it is not. Every server's
// catalogue is its own, so the question is asked of the table itself.
// Nothing when it is; the server's reason when it is not.
std::optional<std::string> Missing(OdbcConnection& db, const char* table) {
    try {
        db.Run(std::string("SELECT COUNT(*) FROM ") + table + " WHERE 1 = 0");
        return std::nullopt;
    } catch (const DatabaseError& e) {
        if (e.Cancelled()) throw;
        // Some servers (PostgreSQL) leave a failed statement's transaction unusable.
        db.Rollback();
        return std::string(e.what());
    }
}

}  // namespace

std::vector<std::string> CreateSchema(OdbcConnection& db) {
    std::vector<std::string> made;
    for (const Table& table : kTables) {
        if (!Missing(db, table.name)) continue;
        db.Run(table.create);
        made.push_back(std::string("table ") + table.name);
        // Units by time are what every dashboard asks for.
        if (std::string(table.name) == "m256_units") {
            db.Run("CREATE INDEX m256_units_end ON m256_units (end_time)");
            db.Run("CREATE INDEX m256_units_serial ON m256_units (counter_name, serial)");
            made.push_back("indexes m256_units_end, m256_units_serial");
        }
    }
    return made;
}

void CheckSchema(OdbcConnection& db) {
    for (const Table& table : kTables)
        if (const std::optional<std::string> why = Missing(db, table.name))
            throw DatabaseError(std::string("the database has no table ") + table.name +
                                    " (make the tables once with --init-database): " + *why,
                                "");
}
