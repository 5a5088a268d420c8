#pragma once
// The text of the EComPort an action raises, so a table of cases can compare texts.
#include <functional>
#include <string>

#include "port/com_port_error.h"

inline std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EComPort& e) {
        return e.what();
    }
    return "(no EComPort)";
}
