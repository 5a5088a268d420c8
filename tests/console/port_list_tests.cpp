// The port list against a small fake /sys tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "console/port_list.h"
#include "port/com_port_error.h"

namespace fs = std::filesystem;

// The expected list pins down four rules: a tty entry counts only with a device link; ttyS1, whose
// type file reads 0, is dropped while ttyS0 with 4 is kept; entries without a type file are kept;
// and the sort ignores case, so ttya0 leads because "0" sorts before "c" of "acm0".
TEST(PortListTest, ListsPortsWithHardwareSortedWithoutRegardToCase) {
    // The process id keeps parallel runs apart, and removing first clears a tree left by a run
    // that stopped early.
    const fs::path root = fs::temp_directory_path() / ("m256-sys-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path tty = root / "class" / "tty";
    const fs::path devices = root / "devices";
    struct Entry {
        const char* name;
        bool device;
        const char* type;  // nullptr: no type file
    } const entries[] = {
        {"ttyUSB0", true, nullptr}, {"ttyACM0", true, nullptr}, {"ttyS0", true, "4"},
        {"ttyS1", true, "0"},   // a placeholder with no UART behind it
        {"ttya0", true, nullptr},  // sorts before ttyS0 when case is ignored
        {"tty0", false, nullptr}, {"console", false, nullptr},
    };
    for (const auto& e : entries) {
        fs::create_directories(tty / e.name);
        if (e.device) {
            fs::create_directories(devices / e.name);
            // tty0 and console get no such link and must be missing from the result.
            fs::create_directory_symlink(devices / e.name, tty / e.name / "device");
        }
        if (e.type != nullptr) std::ofstream((tty / e.name / "type").string()) << e.type << "\n";
    }
    EXPECT_EQ(ListSerialPorts(root.string()), (std::vector<std::string>{"ttya0", "ttyACM0", "ttyS0", "ttyUSB0"}));
    fs::remove_all(root);
}

TEST(PortListTest, UnreadableListRaisesRegistryError) {
    try {
        // A root that does not exist must throw EComPort with exactly this text; a return marks
        // the test failed.
        ListSerialPorts("/nonexistent-sys-root");
        ADD_FAILURE() << "no error";
    } catch (const EComPort& e) {
        EXPECT_STREQ(e.what(), "Registry error (win error code: 2)");
    }
}
