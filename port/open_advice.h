#pragma once
// What the operator can do about a port that would not open: the advice shown beneath
// "Unable to open com port (win error code: N)", made from the errno and from what the
// system says about the device. Nothing here opens the port.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "port/message_language.h"

// A process that has the device open.
struct PortHolder {
    int pid = 0;
    std::string name;  // as /proc/<pid>/comm gives it, "ModemManager"
};

// The questions the advice asks of the system, each replaceable in a test.
class PortOpenLookups {
public:
    virtual ~PortOpenLookups() = default;
    // The name of the group that owns the file (its number when the group has no name);
    // nothing when the file cannot be examined.
    virtual std::optional<std::string> OwnerGroup(const std::string& path) const = 0;
    // The processes that hold the file open, by process id, as far as they can be seen.
    virtual std::vector<PortHolder> Holders(const std::string& path) const = 0;
    // The serial ports present now, one text each ("ttyUSB1 (FTDI FT232R USB UART)").
    virtual std::vector<std::string> PresentPorts() const = 0;
    // The name of the user running this program.
    virtual std::string UserName() const = 0;
};

// The system's answers: stat and the group database, the descriptors under <procRoot>/*/fd
// (those of other users' processes are visible to root only), the password database.
class SystemPortOpenLookups final : public PortOpenLookups {
public:
    explicit SystemPortOpenLookups(std::function<std::vector<std::string>()> presentPorts,
                                   std::string procRoot = "/proc");
    std::optional<std::string> OwnerGroup(const std::string& path) const override;
    std::vector<PortHolder> Holders(const std::string& path) const override;
    std::vector<std::string> PresentPorts() const override;
    std::string UserName() const override;

private:
    std::function<std::vector<std::string>()> presentPorts_;
    std::string procRoot_;
};

// Lines of advice for a PortOpen that failed with `error` on `devicePath` (the path the port's
// name opens, "" for an empty name): for access denied (EACCES, EPERM) the owning group and
// the command that adds the user to it; for a busy port (EBUSY, EWOULDBLOCK) the processes
// that hold it; for a missing port (ENOENT, ENODEV, ENXIO) the ports there are; for a file or
// device that is no terminal (ENOTTY) that it is not a serial port. "" for any
// other error. Never throws for want of an answer: a lookup that fails leaves its part out.
std::string PortOpenAdvice(const std::string& devicePath, int error, const PortOpenLookups& lookups,
                           Language language = Language::English);
