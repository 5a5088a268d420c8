#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/com_name.h"
#include "port/port_order.h"

TEST(ComPortNumber, TakesComNamesAndNothingElse) {
    const struct {
        const char* name;
        unsigned number;
    } cases[] = {
        {"COM1", 1}, {"com3", 3}, {"Com10", 10}, {"COM256", 256}, {"\\\\.\\COM12", 12},
        // Names Windows opens as something other than a serial line, or not at all.
        {"", 0}, {"COM", 0}, {"COM0", 0}, {"COM01", 0}, {"COM257", 0}, {"COM1000", 0}, {"COM5:", 0},
        {"COM5 ", 0}, {" COM5", 0}, {"CON", 0}, {"NUL", 0}, {"LPT1", 0}, {"AUX", 0}, {"COMx", 0},
        {"C:\\image.bin", 0}, {"\\\\.\\PhysicalDrive0", 0}, {"\\\\?\\COM3", 0}, {"/dev/ttyS0", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ComPortNumber(c.name), c.number) << c.name;
}

TEST(PortOrder, SortsAsTextWithoutRegardToCase) {
    std::vector<SerialPortInfo> ports = {{"COM2", ""}, {"com1", ""}, {"COM10", ""}, {"ttyS0", ""}, {"ttyACM0", ""}};
    SortByName(ports);
    std::vector<std::string> names;
    for (const auto& p : ports) names.push_back(p.name);
    // Names are compared character by character, so COM10 sorts before COM2.
    EXPECT_EQ(names, (std::vector<std::string>{"com1", "COM10", "COM2", "ttyACM0", "ttyS0"}));
}
