// One COM port named twice in two spellings is one device; a network port's name and any
// other name are compared as written.
#include <gtest/gtest.h>

#include <string>

#include "cli/command_line.h"
#include "cli/host_system.h"

namespace {

TEST(DeviceIdentityWin, ComPortsAnyCaseAreOneDevice) {
    const struct {
        const char* name;
        const char* identity;
    } cases[] = {
        {"COM5", "COM5"},
        {"com5", "COM5"},
        {"Com12", "COM12"},
        {"COM05", "COM05"},  // no COM port by Windows' spelling: left as it is
        {"rfc2217://host:4000", "rfc2217://host:4000"},
    };
    for (const auto& c : cases) EXPECT_EQ(DeviceIdentity(c.name), c.identity) << c.name;
    EXPECT_THROW(ParseCommandLine({"-p", "COM5", "-p", "com5", "x.bin"}), UsageError);
    EXPECT_NO_THROW(ParseCommandLine({"-p", "COM5", "-p", "COM6", "x.bin"}));
}

}  // namespace
