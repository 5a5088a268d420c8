#pragma once
// Passes what a board's worker reports on to the person watching, and keeps its result.
#include <cstddef>
#include <string>

#include "cli/board_report.h"
#include "cli/human_output.h"
#include "workers/report_channel.h"

// `report` becomes the board's report when the message is its result (the port's name set).
void RelayReport(const ReportMessage& message, std::size_t board, const std::string& port, HumanOutput& out,
                 BoardReport& report);
