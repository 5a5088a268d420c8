#pragma once
// The order of every port list: by name as text without regard to letter case, so "COM10"
// comes before "COM2" and "ttyACM0" before "ttyS0"; names equal but for case by their bytes.
#include <string>
#include <vector>

#include "port/port_list.h"

bool PortNameBefore(const std::string& a, const std::string& b);
void SortByName(std::vector<SerialPortInfo>& ports);
