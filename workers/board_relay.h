#pragma once
// Passes what a board's worker reports on to the person watching, and keeps its result.
#include <cstddef>
#include <string>

#include "cli/board_report.h"
#include "cli/human_output.h"
#include "workers/report_channel.h"

// `report` becomes the board's report when the message is its result (the port's name set);
// until then it keeps what the worker has told: its serial number, checksum and address.
void RelayReport(const ReportMessage& message, std::size_t board, const std::string& port, HumanOutput& out,
                 BoardReport& report);

// For a worker that ended without its result (killed, out of memory, crashed): the report
// says how its process ended (`howEnded`, ProcessEndText), where the board was and how long
// it ran; the serial number and checksum it had told stay in it. Nothing for a worker whose
// result came.
void ReportLostWorker(BoardReport& report, const std::string& howEnded, double seconds, HumanOutput& out,
                      std::size_t board);
