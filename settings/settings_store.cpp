#include "settings/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "settings/reg_file.h"
#include "settings/setting_texts.h"
#include "port/com_port_error.h"

namespace {

constexpr const char* kLoadFailed = "Failed to load settings";
constexpr const char* kStoreFailed = "Failed to store settings";

// Closes the descriptor on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }
    bool Close() {
        if (fd_ < 0) return true;
        const bool ok = ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

private:
    int fd_;
};

// Removes the temporary file unless it has been renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!kept_) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    void Keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

// The file's text, an empty text when there is none, nothing when it exists but cannot be read
// or is no regular file.
std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        if (error) return std::nullopt;
        return std::string();
    }
    // Only a regular file is opened: opening a FIFO put where the file belongs would hold the
    // window's start until something wrote to it.
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

// The value lines under the key (wherever it appears), in the file's order. The load looks up
// seven names; a search of the whole file for each would compare every key line seven times.
std::vector<const RegLine*> ValuesUnderKey(const RegDocument& document, const std::string& key) {
    std::vector<const RegLine*> values;
    bool inKey = false;
    for (const auto& line : document.lines) {
        if (line.kind == RegLine::Kind::Key) inKey = EqualsIgnoringCase(line.name, key);
        else if (inKey && line.kind == RegLine::Kind::Value) values.push_back(&line);
    }
    return values;
}

// The last value of that name, as FindRegValue finds it, or nullptr.
const RegValue* FindValue(const std::vector<const RegLine*>& values, const char* name) {
    for (auto it = values.rbegin(); it != values.rend(); ++it)
        if (EqualsIgnoringCase((*it)->name, name)) return &(*it)->value;
    return nullptr;
}

// Text where text is expected: a missing value, or one without data, reads as empty text.
std::string ReadText(const std::vector<const RegLine*>& values, const char* name) {
    const RegValue* value = FindValue(values, name);
    if (value == nullptr) return {};
    if (value->type == RegType::String || value->type == RegType::ExpandString) return value->text;
    if (value->dataSize == 0) return {};
    throw EComPort(kLoadFailed);
}

std::int32_t ReadInteger(const std::vector<const RegLine*>& values, const char* name) {
    const RegValue* value = FindValue(values, name);
    if (value == nullptr || value->type != RegType::Dword) throw EComPort(kLoadFailed);
    return static_cast<std::int32_t>(value->dword);
}

RegValue TextValue(const std::string& text) {
    RegValue value;
    value.type = RegType::String;
    value.text = text;
    return value;
}

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw EComPort(kStoreFailed);
        done += static_cast<std::size_t>(n);
    }
}

// The mode the stored file gets: the old file's permission bits, 0644 for a new one.
mode_t StoredMode(const std::string& path) {
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) return old.st_mode & 07777;
    if (errno != ENOENT) throw EComPort(kStoreFailed);
    return 0644;
}

void ReplaceFileAtomically(const std::string& path, const std::string& text) {
    const mode_t mode = StoredMode(path);
    std::string pattern = path + ".XXXXXX";
    FileDescriptor fd(::mkstemp(pattern.data()));
    if (fd.Get() < 0) throw EComPort(kStoreFailed);
    TemporaryFile temporary(pattern);
    if (::fchmod(fd.Get(), mode) != 0) throw EComPort(kStoreFailed);
    WriteAll(fd.Get(), text);
    if (::fsync(fd.Get()) != 0 || !fd.Close()) throw EComPort(kStoreFailed);
    if (::rename(pattern.c_str(), path.c_str()) != 0) throw EComPort(kStoreFailed);
    temporary.Keep();
}

// The file a store replaces: the path itself, or where its chain of symbolic links ends (a link
// that leads nowhere yet ends at the file it names). A rename over the link itself would turn
// it into a plain file and leave the file it led to behind, unchanged.
std::string StoreTarget(const std::string& path) {
    namespace fs = std::filesystem;
    // As many links as the kernel follows before it gives up with ELOOP.
    constexpr int kMostLinks = 40;
    fs::path current(path);
    for (int links = 0; links <= kMostLinks; ++links) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(current, error);
        if (status.type() == fs::file_type::not_found || (!error && !fs::is_symlink(status)))
            return current.string();
        if (error) break;
        const fs::path next = fs::read_symlink(current, error);
        if (error) break;
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    throw EComPort(kStoreFailed);
}

}  // namespace

std::string SettingsKeyPath(const std::string& keyText, const std::string& componentName) {
    const auto slash = keyText.find('\\');
    const std::string root = keyText.substr(0, slash);
    std::string subKey = slash == std::string::npos ? std::string() : keyText.substr(slash + 1);
    if (subKey.empty() || subKey.back() != '\\') subKey += '\\';
    // Only the local machine's part is ever named; it is written in its usual spelling.
    const std::string rootName = EqualsIgnoringCase(root, "HKEY_LOCAL_MACHINE") ? "HKEY_LOCAL_MACHINE" : root;
    return rootName + "\\" + subKey + componentName;
}

void PortLoadSettings(const std::string& filePath, const std::string& keyText,
                      PortSettings& settings) {
    // A file that cannot be read is a key that cannot be opened: every value is missing.
    LoadSettingsFromDocument(ParseRegFile(ReadWholeFile(filePath).value_or(std::string())), keyText, settings);
}

void LoadSettingsFromDocument(const RegDocument& document, const std::string& keyText,
                              PortSettings& settings) {
    const auto values = ValuesUnderKey(document, SettingsKeyPath(keyText, SettingsComponentName));

    settings.Port = ReadText(values, "Port");
    settings.BaudRate = MatchBaudRate(ReadText(values, "BaudRate"));
    if (settings.BaudRate == brCustom) settings.CustomBaudRate = ReadInteger(values, "CustomBaudRate");
    settings.StopBits = MatchStopBits(ReadText(values, "StopBits"));
    settings.DataBits = MatchDataBits(ReadText(values, "DataBits"));
    settings.Parity.Bits = MatchParity(ReadText(values, "Parity"));
    ApplyFlowControlText(settings.FlowControl, ReadText(values, "FlowControl"));
}

void PortSaveSettings(const std::string& filePath, const std::string& keyText,
                      const PortSettings& settings) {
    const std::string target = StoreTarget(filePath);
    const auto old = ReadWholeFile(target);
    if (!old) throw EComPort(kStoreFailed);  // rewriting it blind would lose its other values
    RegDocument document = ParseRegFile(*old);
    StoreSettingsInDocument(document, keyText, settings);
    // In the file's own encoding, or not at all: a text it cannot hold is never mixed in.
    const auto bytes = FormatRegFile(document);
    if (!bytes) throw EComPort(kStoreFailed);

    std::error_code error;
    const auto folder = std::filesystem::path(target).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, error);
    if (error) throw EComPort(kStoreFailed);
    ReplaceFileAtomically(target, *bytes);
}

void StoreSettingsInDocument(RegDocument& document, const std::string& keyText,
                             const PortSettings& settings) {
    const std::string key = SettingsKeyPath(keyText, SettingsComponentName);

    // Every value this tool keeps, in their order: a value not in the file yet goes after
    // the ones before it, whether or not this store writes them.
    static const std::vector<std::string> kOrder = {"Port",     "BaudRate", "CustomBaudRate", "StopBits",
                                                    "DataBits", "Parity",   "FlowControl"};
    const auto set = [&](const char* name, const RegValue& value) {
        const auto at = std::find(kOrder.begin(), kOrder.end(), name);
        if (!SetRegValue(document, key, name, std::span(kOrder.begin(), at), value))
            throw EComPort(kStoreFailed);
    };
    set("Port", TextValue(settings.Port));
    set("BaudRate", TextValue(BaudRateText(settings.BaudRate)));
    if (settings.BaudRate == brCustom) {
        RegValue rate;
        rate.type = RegType::Dword;
        rate.dword = static_cast<std::uint32_t>(settings.CustomBaudRate);
        set("CustomBaudRate", rate);
    }
    set("StopBits", TextValue(StopBitsText(settings.StopBits)));
    set("DataBits", TextValue(DataBitsText(settings.DataBits)));
    set("Parity", TextValue(ParityText(settings.Parity.Bits)));
    set("FlowControl", TextValue(FlowControlSummary(settings.FlowControl)));
}
