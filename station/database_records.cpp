#include "station/database_records.h"

#include <nlohmann/json.hpp>

#include <charconv>

#include "station/sha256.h"
#include "station/station_record.h"
#include "station/odbc_connection.h"

namespace {

// A sender whose last pass failed tries again this often; an idle one looks now and then
// for lines another station on this machine left in a shared spool.
constexpr auto kRetryAfter = std::chrono::seconds(2);
constexpr auto kIdleLook = std::chrono::seconds(30);
// Confirmed lines marked in the spool at once, at most.
constexpr std::size_t kConfirmRun = 64;

std::string UuidText(const unsigned char (&bytes)[16]) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// The line with the unit's id and counter put first: {"unit_id": …, "counter": …, "start": …}.
std::string WithUnit(const std::string& line, const std::string& unitId, const std::string& counter) {
    const std::size_t open = line.find('{');
    if (open == std::string::npos) throw RecordError("a record line must be a JSON object", false);
    std::string head = "{\"unit_id\": \"" + unitId + "\", \"counter\": " +
                       (counter.empty() ? std::string("null") : nlohmann::json(counter).dump());
    const std::size_t next = line.find_first_not_of(" \t", open + 1);
    if (next == std::string::npos || line[next] != '}') head += ", ";
    return head + line.substr(open + 1);
}

// Text cut to what its column holds (VARCHAR(n) counts characters; n bytes are never more),
// at a character's start: a message too long for the table must not cost the unit its row.
std::string Fit(std::string text, std::size_t columnSize) {
    if (text.size() <= columnSize) return text;
    std::size_t end = columnSize;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

std::string Text(const nlohmann::json& record, const char* key, std::size_t columnSize) {
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) return {};
    return Fit(it->is_string() ? it->get<std::string>() : it->dump(), columnSize);
}

SqlValue TextOrNull(const nlohmann::json& record, const char* key, std::size_t columnSize) {
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) return std::monostate{};
    return Fit(it->is_string() ? it->get<std::string>() : it->dump(), columnSize);
}

SqlValue WholeOrNull(const nlohmann::json& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_number_integer()) return std::monostate{};
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        throw FileError(std::string("the record's \"") + key + "\" is beyond what the database holds");
    return it->get<std::int64_t>();
}

SqlValue FractionOrNull(const nlohmann::json& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_number()) return std::monostate{};
    return it->get<double>();
}

bool UnitThere(OdbcConnection& db, const std::string& unitId) {
    return !db.Run("SELECT 1 FROM m256_units WHERE unit_id = ?", {unitId}).empty();
}

// A refusal no second attempt can change: a value the table cannot hold, a key the line
// breaks (other than its own unit id), a line that is no record.
bool Permanent(const DatabaseError& e) { return e.SqlState().rfind("22", 0) == 0 || e.KeyViolation(); }

}  // namespace

std::string UnitIdForLine(const std::string& line) {
    std::string trimmed = line;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) trimmed.pop_back();
    const std::string hex = Sha256Hex(trimmed);
    unsigned char bytes[16];
    for (std::size_t i = 0; i < 16; ++i)
        std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, bytes[i], 16);
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x80);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    return UuidText(bytes);
}

bool InsertUnit(OdbcConnection& db, const std::string& line, const std::string& counter) {
    const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    if (!record.is_object() || !record.contains("start") || !record.contains("end") || !record.contains("result"))
        throw FileError("not a record line (a JSON object with \"start\", \"end\" and \"result\")");
    const std::string unitId = record.contains("unit_id") ? Text(record, "unit_id", 36) : UnitIdForLine(line);
    const SqlValue counterName = record.contains("counter") ? TextOrNull(record, "counter", 100) : SqlValue(counter);
    if (UnitThere(db, unitId)) return false;
    try {
        db.Run("INSERT INTO m256_units (unit_id, counter_name, serial, start_time, end_time, station, slot, port, image, "
               "image_sha256, crc, result, message, seconds, resends, tool, label) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               {unitId, counterName, WholeOrNull(record, "serial"), Text(record, "start", 24), Text(record, "end", 24),
                Text(record, "station", 200), Text(record, "slot", 400), TextOrNull(record, "port", 2000),
                TextOrNull(record, "image", 2000), TextOrNull(record, "image_sha256", 64), TextOrNull(record, "crc", 8),
                Text(record, "result", 40), TextOrNull(record, "message", 2000), FractionOrNull(record, "seconds"),
                WholeOrNull(record, "resends"), TextOrNull(record, "tool", 100), TextOrNull(record, "label", 200)});
    } catch (const DatabaseError& e) {
        // Another sender of a shared spool may have put the same unit in first.
        if (e.KeyViolation() && UnitThere(db, unitId)) return false;
        throw;
    }
    return true;
}

RecordSpool::RecordSpool(const std::string& path) : file_(path) {
    const std::lock_guard<std::mutex> inProcess(lock_);
    const AppendOnlyFile::Hold hold(file_, LockWait{});
    const std::string text = file_.ReadAll();
    if (text.empty() || text.back() == '\n') return;
    // A crash in the middle of an append left a line without its end: it goes aside whole.
    const std::size_t lastEnd = text.rfind('\n');
    const std::size_t from = lastEnd == std::string::npos ? 0 : lastEnd + 1;
    ReplaceDurably(path + ".torn", text.substr(from));
    file_.TruncateTo(from);
    notice_ = "spool " + path + ": its last line was torn (" + std::to_string(text.size() - from) +
              " bytes, left by a run that ended abruptly); moved aside whole to " + path + ".torn";
}

std::uint64_t RecordSpool::SentBytes() const {
    const std::optional<std::string> text = ReadIfPresent(Path() + ".sent");
    std::uint64_t sent = 0;
    if (text) std::from_chars(text->data(), text->data() + text->size(), sent);
    return sent;
}

void RecordSpool::Add(const std::string& line) {
    const std::lock_guard<std::mutex> inProcess(lock_);
    const AppendOnlyFile::Hold hold(file_, LockWait{});
    file_.Append(line);
}

std::vector<std::string> RecordSpool::Waiting() {
    const std::lock_guard<std::mutex> inProcess(lock_);
    const AppendOnlyFile::Hold hold(file_, LockWait{});
    const std::string text = file_.ReadAll();
    std::uint64_t sent = SentBytes();
    // A count beyond the file (the spool was emptied by hand) confirms nothing: all is sent.
    if (sent > text.size()) sent = 0;
    std::vector<std::string> lines;
    for (std::size_t at = sent; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        lines.push_back(text.substr(at, end + 1 - at));
        at = end + 1;
    }
    return lines;
}

void RecordSpool::Confirm(const std::string& line) {
    const std::lock_guard<std::mutex> inProcess(lock_);
    ConfirmHeld(line);
}

void RecordSpool::ConfirmHeld(const std::string& line) {
    const AppendOnlyFile::Hold hold(file_, LockWait{});
    const std::string text = file_.ReadAll();
    const std::uint64_t sent = SentBytes();
    if (sent > text.size() || text.compare(sent, line.size(), line) != 0) return;
    const std::uint64_t now = sent + line.size();
    if (now < text.size()) {
        ReplaceDurably(Path() + ".sent", std::to_string(now) + "\n");
        return;
    }
    // All confirmed: the count goes to 0 before the spool is emptied, so a crash between the
    // two sends everything again (harmless) rather than skipping lines added later.
    ReplaceDurably(Path() + ".sent", "0\n");
    file_.TruncateTo(0);
}

void RecordSpool::Confirm(const std::vector<std::string>& lines) {
    std::string run;
    for (const std::string& line : lines) run += line;
    if (run.empty()) return;
    const std::lock_guard<std::mutex> inProcess(lock_);
    ConfirmHeld(run);
}

void RecordSpool::Reject(const std::string& line) {
    {
        AppendOnlyFile rejected(Path() + ".rejected");
        const AppendOnlyFile::Hold hold(rejected, LockWait{});
        rejected.Append(line);
    }
    Confirm(line);
}

SpoolPass SendSpool(DatabaseLink& link, RecordSpool& spool, const std::function<bool()>& stopped) {
    SpoolPass pass;
    // Lines the server has are marked confirmed a run at a time: each mark is a flushed
    // rename, and a crash before one only sends the run again, which is harmless.
    std::vector<std::string> confirmed;
    const auto mark = [&] {
        spool.Confirm(confirmed);
        confirmed.clear();
    };
    try {
        for (const std::string& line : spool.Waiting()) {
            std::optional<std::string> refusal;
            try {
                const bool inserted =
                    link.Call<bool>([line](OdbcConnection& db) { return InsertUnit(db, line, std::string()); }, stopped);
                ++(inserted ? pass.sent : pass.already);
            } catch (const DatabaseError& e) {
                if (e.Cancelled() || !Permanent(e)) throw;
                refusal = e.what();
            } catch (const FileError& e) {
                refusal = e.what();  // not a record line
            }
            if (!refusal) {
                confirmed.push_back(line);
                if (confirmed.size() >= kConfirmRun) mark();
                continue;
            }
            mark();
            spool.Reject(line);
            ++pass.rejected;
            pass.error = *refusal + " (the line was set apart in " + spool.Path() + ".rejected)";
        }
        mark();
    } catch (const FileError& e) {
        pass.error = e.what();
        try {
            mark();
        } catch (const FileError&) {
            // Not marked: those lines go again, harmlessly.
        }
    }
    pass.waiting = spool.Waiting().size();
    return pass;
}

DatabaseRecords::DatabaseRecords(const DatabaseAccess& access, const std::string& spoolPath, std::string counter,
                                 std::function<bool()> stopped)
    : spool_(spoolPath),
      counter_(std::move(counter)),
      link_(access),
      stopped_([this, stopped = std::move(stopped)] { return quitting_.load() || stopped(); }) {
    sender_ = std::thread([this] { Send(); });
}

DatabaseRecords::~DatabaseRecords() {
    {
        const std::lock_guard<std::mutex> lock(lock_);
        quit_ = true;
        quitting_ = true;
        changed_.notify_all();
    }
    sender_.join();
}

std::optional<std::string> DatabaseRecords::Append(const std::string& line, const LockWait&) {
    const std::string spooled = WithUnit(line, UnitIdForLine(line), counter_);
    try {
        spool_.Add(spooled);
    } catch (const FileError& e) {
        throw RecordError(std::string(e.what()) + " (the spool)", false);
    }
    const std::lock_guard<std::mutex> lock(lock_);
    wake_ = true;
    changed_.notify_all();
    if (!last_.error) return std::nullopt;
    return std::to_string(last_.waiting + 1) + " records wait in the spool " + spool_.Path() +
           ", to be sent when the database answers: " + *last_.error;
}

SpoolPass DatabaseRecords::Flush(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(lock_);
    const std::size_t target = passesBegun_ + 1;
    wake_ = true;
    changed_.notify_all();
    if (changed_.wait_for(lock, limit, [&] { return passesDone_ >= target; })) return last_;
    SpoolPass pass = last_;
    lock.unlock();
    pass.waiting = spool_.Waiting().size();
    if (!pass.error) pass.error = "the database did not answer in time";
    return pass;
}

void DatabaseRecords::Send() {
    std::unique_lock<std::mutex> lock(lock_);
    auto pause = std::chrono::steady_clock::duration(kIdleLook);
    while (!quit_) {
        changed_.wait_for(lock, pause, [&] { return wake_ || quit_; });
        if (quit_) break;
        wake_ = false;
        ++passesBegun_;
        lock.unlock();
        const SpoolPass pass = SendSpool(link_, spool_, stopped_);
        lock.lock();
        last_ = pass;
        ++passesDone_;
        changed_.notify_all();
        pause = pass.waiting > 0 ? std::chrono::steady_clock::duration(kRetryAfter) : kIdleLook;
    }
}
