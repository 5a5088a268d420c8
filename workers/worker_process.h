#pragma once
// A board's worker: a process of its own that programs one board and reports through a
// pipe. On Linux a forked copy of this process; on Windows this program started again in
// worker mode, with the image on its standard input. Reaped on every way out; one still
// running then is asked to stop, and killed only if it will not.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workers/run_limits.h"
#include "station/serial_numbers.h"
#include "port/port_settings.h"

class WorkerProcess {
public:
    // Starts the worker for the board; it runs RunBoard on the image in ImageBuffer, held to
    // the limits, with the serial plan when one is given.
    WorkerProcess(const PortSettings& board, const RunLimits& limits, const std::optional<SerialPlan>& serial = {});
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    // True until the worker's report pipe has ended (or CloseReports() was called).
    bool ReportsOpen() const;
    void CloseReports();
    // Passes a stop on; the worker stops as the window's stop does.
    void RequestStop();
    // Waits for the worker to end; returns its wait status. Idempotent.
    int Reap();

    // How long a worker asked to stop may take before it is killed. A worker ends within
    // about a second of a stop (its final pause included); this leaves room for a packet's
    // write to a line that has stopped taking bytes.
    static constexpr int StopGraceMs = 20000;

    struct State;

private:
    std::unique_ptr<State> state_;
    friend struct ReportWait;
};

// What one worker's pipe gave: bytes, or its end (`ended`, with no bytes).
struct ReportChunk {
    std::size_t worker;
    std::string bytes;
    bool ended = false;
};

// Blocks until a worker whose reports are open has sent bytes or ended, a stop was
// requested (StopSignals), or `timeoutMs` has passed (nothing: no limit). Never spins.
struct ReportWait {
    static std::vector<ReportChunk> Next(const std::vector<std::unique_ptr<WorkerProcess>>& workers,
                                         std::optional<int> timeoutMs);
};
