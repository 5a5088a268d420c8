/*
 * Maps each board's result to its name and exit status, recognises the three verdict lines a run
 * can end with, and folds the reports of all boards into the command's exit status.
 * CommandExitStatus uses VerdictOf to decide whether a board's verdict was in, and ExitStatusOf
 * for the per-board status, keeping the highest.
 */
#include "cli/board_report.h"

#include <algorithm>

const char* ResultName(BoardResult result) {
    switch (result) {
        case BoardResult::Success: return "success";
        case BoardResult::DeviceFailure: return "device-failure";
        case BoardResult::NoAnswer: return "no-answer";
        case BoardResult::PortError: return "port-error";
        case BoardResult::ImageError: return "image-error";
        case BoardResult::Timeout: return "timeout";
        case BoardResult::Stopped: return "stopped";
    }
    // Reached only by a value outside the enumerators, which is then named as stopped.
    return "stopped";
}

int ExitStatusOf(BoardResult result) {
    switch (result) {
        case BoardResult::Success: return 0;
        case BoardResult::DeviceFailure: return 1;
        case BoardResult::NoAnswer: return 2;
        case BoardResult::PortError: return 3;
        case BoardResult::ImageError: return 4;
        case BoardResult::Timeout: return 5;
        case BoardResult::Stopped: return 130;
    }
    return 130;
}

bool VerdictOf(const std::string& line, BoardResult& result) {
    if (line == "Программирование успешно завершено.") result = BoardResult::Success;
    else if (line == "Ошибка программирования!!!!!") result = BoardResult::DeviceFailure;
    else if (line == "Нет ответа от устройства.") result = BoardResult::NoAnswer;
    else return false;
    return true;
}

int CommandExitStatus(const std::vector<BoardReport>& reports, bool stopRequested) {
    int status = 0;
    for (const BoardReport& report : reports) {
        BoardResult verdict = BoardResult::Stopped;
        // Both must agree: a Success report whose message is the success line keeps 0 after a
        // stop, while a PortError board becomes 130.
        const bool verdictIn = VerdictOf(report.message, verdict) && verdict == report.result;
        status = std::max(status, ExitStatusOf(stopRequested && !verdictIn ? BoardResult::Stopped : report.result));
    }
    return status;
}
