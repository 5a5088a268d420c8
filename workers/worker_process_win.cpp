#include "workers/worker_process.h"

#include <io.h>
#include <windows.h>

#include <charconv>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "workers/board_worker.h"
#include "system/stop_signals.h"
#include "system/stop_signals_win.h"
#include "workers/worker_arguments.h"
#include "workers/worker_mode_win.h"
#include "image/windows_command_line.h"
#include "programming/image.h"
#include "system/unique_handle.h"
#include "system/wide_text.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(std::string(what) + " (win error code: " + std::to_string(::GetLastError()) + ")");
}

std::wstring OwnProgram() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) Fail("GetModuleFileNameW");
        if (length < name.size()) return name.substr(0, length);
        name.resize(name.size() * 2);
    }
}

// One pipe; the end named `childEnd` (0 read, 1 write) is the only one a child may inherit.
void MakePipe(UniqueHandle& readEnd, UniqueHandle& writeEnd, int childEnd) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE ends[2] = {nullptr, nullptr};
    if (!::CreatePipe(&ends[0], &ends[1], &inheritable, 0)) Fail("CreatePipe");
    readEnd.Reset(ends[0]);
    writeEnd.Reset(ends[1]);
    ::SetHandleInformation(childEnd == 0 ? ends[1] : ends[0], HANDLE_FLAG_INHERIT, 0);
}

bool WriteAll(HANDLE pipe, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        DWORD n = 0;
        const DWORD ask = count > 65536 ? 65536 : static_cast<DWORD>(count);
        if (!::WriteFile(pipe, bytes, ask, &n, nullptr) || n == 0) return false;
        bytes += n;
        count -= n;
    }
    return true;
}

bool ReadAll(HANDLE pipe, std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        DWORD n = 0;
        const DWORD ask = count > 65536 ? 65536 : static_cast<DWORD>(count);
        if (!::ReadFile(pipe, bytes, ask, &n, nullptr) || n == 0) return false;
        bytes += n;
        count -= n;
    }
    return true;
}

// Set whenever any worker's reader thread has queued something; the front end's one wait.
HANDLE ArrivalEvent() {
    static const HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return event;
}

}  // namespace

struct WorkerProcess::State {
    UniqueHandle process;
    UniqueHandle imageEnd;  // the worker's standard input: the image, then its end asks for a stop
    UniqueHandle reportEnd;
    std::thread reader;     // moves the pipe's bytes into `queue` as they come
    std::mutex lock;
    std::deque<std::string> queue;
    bool ended = false;     // the pipe has ended (guarded by `lock`)
    bool open = true;       // the front end still takes reports
    std::optional<int> status;

    void Read() {
        char bytes[4096];
        for (;;) {
            DWORD n = 0;
            const bool ok = ::ReadFile(reportEnd.Get(), bytes, sizeof bytes, &n, nullptr) != 0;
            {
                const std::lock_guard<std::mutex> hold(lock);
                if (ok && n > 0) queue.emplace_back(bytes, n);
                else ended = true;
            }
            ::SetEvent(ArrivalEvent());
            if (!ok || n == 0) return;
        }
    }
};

WorkerProcess::WorkerProcess(const PortSettings& board, const RunLimits& limits, const std::optional<SerialPlan>& serial)
    : state_(std::make_unique<State>()) {
    UniqueHandle reportWrite, imageRead;
    MakePipe(state_->reportEnd, reportWrite, 1);
    MakePipe(imageRead, state_->imageEnd, 0);

    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) Fail("InitializeProcThreadAttributeList");
    // No other handle of the front end (another board's pipes above all) reaches the worker:
    // each pipe must end when its own worker does.
    HANDLE inherited[] = {reportWrite.Get(), imageRead.Get()};
    if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                     nullptr, nullptr)) {
        ::DeleteProcThreadAttributeList(attributes);
        Fail("UpdateProcThreadAttribute");
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = imageRead.Get();
    startup.lpAttributeList = attributes;

    const std::wstring program = OwnProgram();
    const std::string handle = std::to_string(reinterpret_cast<std::uintptr_t>(reportWrite.Get()));
    std::wstring line =
        Widen(CommandLineOf(Narrow(program), {WorkerModeFlag, handle, EncodeWorkerSettings(board), EncodeWorkerLimits(limits),
                                   serial ? EncodeSerialPlan(*serial) : std::string("-")}));
    PROCESS_INFORMATION started{};
    // The same console: Ctrl+C and Ctrl+Break reach every worker, as they reach the front end.
    const BOOL ok = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                     EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo, &started);
    ::DeleteProcThreadAttributeList(attributes);
    if (!ok) Fail("CreateProcessW");
    ::CloseHandle(started.hThread);
    state_->process.Reset(started.hProcess);
    reportWrite.Reset();
    imageRead.Reset();

    // A worker that died early breaks the pipe; its report pipe then ends without a report.
    WriteAll(state_->imageEnd.Get(), ImageBuffer, sizeof ImageBuffer);
    state_->reader = std::thread([state = state_.get()] { state->Read(); });
}

WorkerProcess::~WorkerProcess() {
    CloseReports();
    if (!state_->status && state_->process.Valid()) {
        RequestStop();
        if (::WaitForSingleObject(state_->process.Get(), StopGraceMs) != WAIT_OBJECT_0)
            ::TerminateProcess(state_->process.Get(), 130);
        Reap();
    }
    // The worker is gone, so its pipe has ended and the reader returns.
    if (state_->reader.joinable()) state_->reader.join();
}

bool WorkerProcess::ReportsOpen() const { return state_->open; }

void WorkerProcess::CloseReports() { state_->open = false; }

void WorkerProcess::RequestStop() { state_->imageEnd.Reset(); }

int WorkerProcess::Reap() {
    if (!state_->status) {
        DWORD code = 1;
        ::WaitForSingleObject(state_->process.Get(), INFINITE);
        if (!::GetExitCodeProcess(state_->process.Get(), &code)) code = 1;
        state_->status = static_cast<int>(code);
    }
    return *state_->status;
}

std::vector<ReportChunk> ReportWait::Next(const std::vector<std::unique_ptr<WorkerProcess>>& workers,
                                          std::optional<int> timeoutMs) {
    const auto take = [&workers] {
        std::vector<ReportChunk> chunks;
        for (std::size_t i = 0; i < workers.size(); ++i) {
            WorkerProcess::State& state = *workers[i]->state_;
            if (!state.open) continue;
            const std::lock_guard<std::mutex> hold(state.lock);
            for (std::string& bytes : state.queue) chunks.push_back({i, std::move(bytes), false});
            state.queue.clear();
            if (state.ended) chunks.push_back({i, {}, true});
        }
        return chunks;
    };
    std::vector<ReportChunk> chunks = take();
    if (!chunks.empty() || StopSignals::StopRequested()) return chunks;
    const HANDLE events[] = {ArrivalEvent(), StopEvent()};
    ::WaitForMultipleObjects(2, events, FALSE, timeoutMs ? static_cast<DWORD>(*timeoutMs) : INFINITE);
    return take();
}

int RunWorkerMode(const std::vector<std::string>& arguments) {
    if (arguments.size() != 5 || arguments[0] != WorkerModeFlag) return 64;
    std::optional<SerialPlan> serial;
    if (arguments[4] != "-") {
        serial = DecodeSerialPlan(arguments[4]);
        if (!serial) return 64;
    }
    const std::optional<PortSettings> settings = DecodeWorkerSettings(arguments[2]);
    const std::optional<RunLimits> limits = DecodeWorkerLimits(arguments[3]);
    std::uintptr_t handle = 0;
    const std::string& number = arguments[1];
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), handle);
    if (!settings || !limits || error != std::errc() || end != number.data() + number.size()) return 64;
    const int fd = ::_open_osfhandle(static_cast<std::intptr_t>(handle), 0);
    if (fd < 0) return 64;
    StopSignals::Install();
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (!ReadAll(input, ImageBuffer, sizeof ImageBuffer)) return 130;  // the front end went before the start
    // The front end asks for a stop by closing the worker's standard input, and a front end
    // that dies without asking closes it too: either way the run stops after its reply.
    std::thread([input] {
        std::uint8_t ignored = 0;
        DWORD n = 0;
        while (::ReadFile(input, &ignored, 1, &n, nullptr) && n > 0) {
        }
        RaiseStop();
    }).detach();
    return RunBoard(*settings, *limits, serial, fd);
}
