#pragma once
// The station's tables, in SQL that PostgreSQL, SQL Server, MySQL/MariaDB and SQLite all run
// unchanged: text, whole numbers and DOUBLE PRECISION only, times as ISO 8601 UTC text (which
// sorts as time does), no sequences, no vendor types.
//   m256_counters  one row per counter name: the next number it gives.
//   m256_serials   one row per number given; its primary key (counter, serial) lets the
//                  server itself refuse a number given twice.
//   m256_units     one row per board run, keyed by the unit id the station made.
#include <string>
#include <vector>

class OdbcConnection;

// Makes the tables and the index that are missing; returns what it made ("table m256_units").
std::vector<std::string> CreateSchema(OdbcConnection& db);

// Raises DatabaseError naming --init-database when a table is missing.
void CheckSchema(OdbcConnection& db);
