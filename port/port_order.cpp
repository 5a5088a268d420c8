/*
 * Orders port names by ASCII case folding, and compares the bytes only when the names differ in
 * case alone.
 */
#include "port/port_order.h"

#include <algorithm>

namespace {

std::string FoldCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

bool PortNameBefore(const std::string& a, const std::string& b) {
    const auto fa = FoldCase(a), fb = FoldCase(b);
    // So "COM3" sorts before "com3", and the order stays strict.
    return fa != fb ? fa < fb : a < b;
}

void SortByName(std::vector<SerialPortInfo>& ports) {
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return PortNameBefore(a.name, b.name); });
}
