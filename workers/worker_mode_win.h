#pragma once
// The worker mode of m256prog-cli.exe: the front end starts the program again for each
// board with these arguments; they are no documented option.
#include <string>
#include <vector>

// The first argument that makes the program a board's worker.
inline constexpr const char* WorkerModeFlag = "--m256-board-worker";

// Runs one board: the arguments are the flag, the report pipe's handle in decimal and the
// board's settings (EncodeWorkerSettings), its limits (EncodeWorkerLimits) and its serial plan
// (EncodeSerialPlan, or "-" for none); the image comes on standard input, and the end
// of standard input afterwards asks the worker to stop. Returns the board's exit status.
int RunWorkerMode(const std::vector<std::string>& arguments);
