// Prints the serial ports this system reports, one a line: the name, a tab, the description.
#include <cstdio>

#include "port/port_list.h"

int main() {
    try {
        for (const SerialPortInfo& port : ListDescribedSerialPorts())
            std::printf("%s\t%s\n", port.name.c_str(), port.description.c_str());
    } catch (const EComPort& error) {
        std::printf("error: %s\n", error.what());
        return 2;
    }
    return 0;
}
