#include "station/station_record.h"

#include <cstdint>
#include <cstdio>

#include "cli/json_report.h"
#include "cli/json_text.h"

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian), without the C library's
// time zone machinery.
void CivilDate(std::int64_t days, int& year, unsigned& month, unsigned& day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shifted = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    month = shifted < 10 ? shifted + 3 : shifted - 9;
    year = static_cast<int>(static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

std::string UtcTimeText(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const std::int64_t ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
    std::int64_t days = ms / 86400000;
    std::int64_t rest = ms % 86400000;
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
    nlohmann::ordered_json line;
    line["start"] = UtcTimeText(entry.start);
    line["end"] = UtcTimeText(entry.end);
    line["station"] = entry.station;
    line["slot"] = entry.slot;
    line["port"] = nlohmann::ordered_json::object();
    for (const auto& [key, value] : entry.port) line["port"][key] = value;
    line["image"] = entry.image;
    line["image_sha256"] = entry.imageSha256;
    line["crc"] = CrcOrNull(r.crc);
    line["serial"] = SerialOrNull(r.serial);
    if (r.label) line["label"] = *r.label;
    line["result"] = ResultName(r.result);
    line["message"] = r.message;
    line["seconds"] = r.seconds;
    line["resends"] = r.resends;
    line["tool"] = entry.tool;
    return JsonText(line) + "\n";
}

StationRecord::StationRecord(const std::string& path, const LockWait& wait) : path_(path), file_(path) {
    const AppendOnlyFile::Hold hold(file_, wait);
    const std::string text = file_.ReadAll();
    if (text.empty() || text.back() == '\n') return;
    // A crash in the middle of an append left a line without its end: it goes aside whole,
    // so the record goes on from the last whole line.
    const std::size_t lastEnd = text.rfind('\n');
    const std::size_t from = lastEnd == std::string::npos ? 0 : lastEnd + 1;
    // The time in the name without its colons, which a Windows file name cannot hold; a
    // second aside in the same second gets a number, and no aside ever replaces another.
    std::string when = UtcTimeText(std::chrono::system_clock::now()).substr(0, 19);
    for (char& c : when)
        if (c == ':') c = '-';
    const std::string base = path + ".torn-" + when;
    std::string asideName = base;
    for (int n = 2; !CreateDurably(asideName, text.substr(from)); ++n) asideName = base + "-" + std::to_string(n);
    file_.TruncateTo(from);
    notice_ = "record " + path + ": its last line was torn (" + std::to_string(text.size() - from) +
              " bytes, left by a run that ended abruptly); moved aside whole to " + asideName;
}

std::optional<std::string> StationRecord::Append(const std::string& line, const LockWait& wait) {
    if (broken_) throw RecordError(*broken_, false);
    std::optional<std::string> notice;
    try {
        // Moved away or removed (a rotation, a clean-up): the record goes on at its name, in
        // a new file, never in the old one wherever it went.
        if (!file_.StillAtPath()) {
            file_.Reopen();
            notice = "the record was moved away or removed; a new one started at " + path_;
        }
        const AppendOnlyFile::Hold hold(file_, wait);
        // Another writer's line cut short (a power loss on a shared folder) stays as it is,
        // and readable: this line starts on a line of its own.
        const std::string text = file_.EndsWithLineEnd() ? line : "\n" + line;
        file_.Append(text);
    } catch (const UnflushedAppend& e) {
        throw RecordError(std::string(e.what()) + ": the line was written, but the disk did not confirm it", true);
    } catch (const TornAppend& e) {
        broken_ = "the record " + path_ + " ends in a part of a line that could not be cut off again; no board is added to it any more";
        throw RecordError(std::string(e.what()) + "; no board is added to this record any more", false);
    } catch (const FileError& e) {
        throw RecordError(e.what(), false);
    }
    return notice;
}
