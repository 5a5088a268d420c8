/*
 * Turns each board's RecordEntry into one JSON line and appends it to the shared record under the
 * file's lock, with times written as UTC text by a calendar computation of its own. Opening a
 * StationRecord first mends the file: a last line without its line end is copied whole to a side
 * file, then cut from the record, and a notice says where it went.
 */
#include "station/station_record.h"

#include <cstdint>
#include <cstdio>

#include "cli/json_report.h"

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian), without the C library's
// time zone machinery.
void CivilDate(std::int64_t days, int& year, unsigned& month, unsigned& day) {
    // For days 0 this gives era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306 and shifted 10,
    // so day 1, month 1 and year 369 + 1600 + 1 = 1970.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shifted = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    // Years run from March here: shifted 0 is March, and 10 and 11 are January and February of the
    // next year, hence the added 1 below.
    month = shifted < 10 ? shifted + 3 : shifted - 9;
    year = static_cast<int>(static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0));
}

std::string Seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

}  // namespace

std::string UtcTimeText(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const std::int64_t ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
    std::int64_t days = ms / 86400000;
    std::int64_t rest = ms % 86400000;
    // Division truncates toward zero, so for a time before 1970 the remainder is negative: ms -1
    // gives days 0 and rest -1, which become days -1 and rest 86399999, shown as
    // 1969-12-31T23:59:59.999Z.
    if (rest < 0) rest += 86400000, --days;
    int year = 0;
    unsigned month = 0, day = 0;
    CivilDate(days, year, month, day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", year, month, day,
                  static_cast<int>(rest / 3600000), static_cast<int>(rest / 60000 % 60),
                  static_cast<int>(rest / 1000 % 60), static_cast<int>(rest % 1000));
    return text;
}

std::string RecordLine(const RecordEntry& entry) {
    const BoardReport& r = entry.report;
    std::string port = "{";
    for (const auto& [key, value] : entry.port) port += (port.size() > 1 ? ", " : "") + JsonString(key) + ": " + JsonString(value);
    port += "}";
    // An empty crc and an absent serial come out as JSON null, not as empty text or zero.
    return "{\"start\": " + JsonString(UtcTimeText(entry.start)) + ", \"end\": " + JsonString(UtcTimeText(entry.end)) +
           ", \"station\": " + JsonString(entry.station) + ", \"slot\": " + JsonString(entry.slot) +
           ", \"port\": " + port + ", \"image\": " + JsonString(entry.image) +
           ", \"image_sha256\": " + JsonString(entry.imageSha256) +
           ", \"crc\": " + (r.crc.empty() ? std::string("null") : JsonString(r.crc)) +
           ", \"serial\": " + (r.serial ? std::to_string(*r.serial) : std::string("null")) +
           ", \"result\": " + JsonString(ResultName(r.result)) + ", \"message\": " + JsonString(r.message) +
           ", \"seconds\": " + Seconds(r.seconds) + ", \"resends\": " + std::to_string(r.resends) +
           ", \"tool\": " + JsonString(entry.tool) + "}\n";
}

StationRecord::StationRecord(const std::string& path) : file_(path) {
    const AppendOnlyFile::Hold hold(file_);
    const std::string text = file_.ReadAll();
    if (text.empty() || text.back() == '\n') return;
    // A crash in the middle of an append left a line without its end: it goes aside whole,
    // so the record goes on from the last whole line.
    const std::size_t lastEnd = text.rfind('\n');
    // For the text ab, a line end, then cd, lastEnd is 2 and from is 3, so the 2 bytes cd go
    // aside; with no line end at all the whole file does.
    const std::size_t from = lastEnd == std::string::npos ? 0 : lastEnd + 1;
    // The time in the name without its colons, which a Windows file name cannot hold.
    std::string when = UtcTimeText(std::chrono::system_clock::now()).substr(0, 19);
    for (char& c : when)
        if (c == ':') c = '-';
    const std::string asideName = path + ".torn-" + when;
    // The side file is written before the record is cut, so if writing it raises, the torn bytes
    // are still in the record.
    ReplaceDurably(asideName, text.substr(from));
    file_.TruncateTo(from);
    notice_ = "record " + path + ": its last line was torn (" + std::to_string(text.size() - from) +
              " bytes, left by a run that ended abruptly); moved aside whole to " + asideName;
}

void StationRecord::Append(const RecordEntry& entry) {
    // The line is built before the lock is taken, so the lock is held only for the write itself.
    const std::string line = RecordLine(entry);
    const AppendOnlyFile::Hold hold(file_);
    file_.Append(line);
}
