/*
 * Builds the advice both systems share: SystemPortOpenLookups answers PresentPorts by calling the
 * callback it was built with, JoinedText joins texts, and MissingPortAdvice puts PresentPortsLine
 * beneath its one-line verdict.
 */
#include "port/open_advice.h"

#include <utility>

#include "port/open_advice_parts.h"

SystemPortOpenLookups::SystemPortOpenLookups(std::function<std::vector<std::string>()> presentPorts,
                                             std::string procRoot)
    : presentPorts_(std::move(presentPorts)), procRoot_(std::move(procRoot)) {}

std::vector<std::string> SystemPortOpenLookups::PresentPorts() const {
    // An empty callback gives no ports, which PresentPortsLine reports as none present.
    return presentPorts_ ? presentPorts_() : std::vector<std::string>{};
}

std::string JoinedText(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const auto& part : parts) {
        // The separator is added only once text is non-empty, so an empty first part adds none:
        // {"", "b"} with ", " gives "b".
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

std::string PresentPortsLine(const PortOpenLookups& lookups) {
    const std::vector<std::string> present = lookups.PresentPorts();
    if (present.empty()) return "\nNo serial port is present now.";
    return "\nPorts present now: " + JoinedText(present, ", ") + ".";
}

std::string MissingPortAdvice(const std::string& port, const PortOpenLookups& lookups) {
    const std::string text = port.empty() ? std::string("No port is chosen: choose one under \"Настройки\".")
                                          : port + " is not there: the adapter may be unplugged.";
    return text + PresentPortsLine(lookups);
}
