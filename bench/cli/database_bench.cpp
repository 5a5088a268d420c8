// The database's cost per board, as a line of stations pays it: PROCESSES station processes
// of SLOTS slots each, every slot taking BOARDS numbers one after the other and writing a
// record line for each.
//   - taking a number: what a board's worker waits for at its first packet, the counter's
//     transaction, on a connection of its own made just before (a worker makes it while its
//     port opens; timed on its own as "connect");
//   - confirming a record: what the front end does, the line appended to the process's spool
//     and flushed, then inserted by the spool's sender and marked confirmed.
// Prints every take and confirmation time in milliseconds, one per line ("take 4.21",
// "confirm 7.90"), and the wall time; the script reads them.
//
//   database_bench CONNECTION PROCESSES SLOTS BOARDS SPOOL_FOLDER
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "station/database_counter.h"
#include "station/database_records.h"
#include "station/odbc_connection.h"
#include "station/station_record.h"

namespace {

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int RunStation(const DatabaseAccess& access, int process, int slots, int boards, const std::string& folder) {
    DatabaseRecords records(access, folder + "/spool" + std::to_string(process) + ".jsonl", "bench", [] { return false; });
    std::vector<std::vector<double>> takes(static_cast<std::size_t>(slots)), confirms(static_cast<std::size_t>(slots)),
        connects(static_cast<std::size_t>(slots));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int slot = 0; slot < slots; ++slot) {
        threads.emplace_back([&, slot] {
            for (int board = 0; board < boards; ++board) {
              try {
                const auto began = std::chrono::steady_clock::now();
                std::uint64_t serial = 0;
                std::chrono::steady_clock::time_point connected;
                std::chrono::steady_clock::time_point taken;
                {
                    OdbcConnection db(access.connection, access.timeoutSeconds);
                    connected = std::chrono::steady_clock::now();
                    serial = TakeDatabaseNumber(db, "bench", UINT32_MAX, "bench" + std::to_string(process));
                    taken = std::chrono::steady_clock::now();
                }
                const auto recordAt = std::chrono::steady_clock::now();
                RecordEntry entry;
                entry.start = entry.end = std::chrono::system_clock::now();
                entry.station = "bench" + std::to_string(process);
                entry.slot = "slot" + std::to_string(slot);
                entry.report.serial = serial;
                entry.report.result = BoardResult::Success;
                entry.report.message = "board " + std::to_string(board);
                records.Append(RecordLine(entry), LockWait{});
                const SpoolPass pass = records.Flush(std::chrono::seconds(30));
                const auto confirmed = std::chrono::steady_clock::now();
                if (pass.error) std::fprintf(stderr, "process %d: %s\n", process, pass.error->c_str());
                takes[static_cast<std::size_t>(slot)].push_back(Ms(taken - connected));
                connects[static_cast<std::size_t>(slot)].push_back(Ms(connected - began));
                confirms[static_cast<std::size_t>(slot)].push_back(Ms(confirmed - recordAt));
              } catch (const FileError& e) {
                // A board that could not take its number: counted, as a station counts it.
                std::fprintf(stderr, "process %d slot %d: %s\n", process, slot, e.what());
                ++failures;
              }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int slot = 0; slot < slots; ++slot) {
        for (const double t : takes[static_cast<std::size_t>(slot)]) std::printf("take %.3f\n", t);
        for (const double t : confirms[static_cast<std::size_t>(slot)]) std::printf("confirm %.3f\n", t);
        for (const double t : connects[static_cast<std::size_t>(slot)]) std::printf("connect %.3f\n", t);
    }
    std::printf("failed %d\n", failures.load());
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: database_bench CONNECTION PROCESSES SLOTS BOARDS SPOOL_FOLDER\n");
        return 64;
    }
    const DatabaseAccess access{argv[1], 30};
    const int processes = std::atoi(argv[2]);
    const int slots = std::atoi(argv[3]);
    const int boards = std::atoi(argv[4]);
    const std::string folder = argv[5];
    std::fflush(stdout);
    const auto began = std::chrono::steady_clock::now();
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int status = RunStation(access, p, slots, boards, folder);
            std::fflush(stdout);
            ::_exit(status);
        }
        children.push_back(pid);
    }
    int failed = 0;
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::printf("wall %.3f\n", Ms(std::chrono::steady_clock::now() - began) / 1000);
    return failed == 0 ? 0 : 1;
}
