#include "image/run_converter.h"

#include <windows.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "image/converter_lines.h"
#include "image/converter_text.h"
#include "system/file_errors.h"
#include "image/windows_command_line.h"
#include "system/unique_handle.h"
#include "system/wide_text.h"
#include "system/windows_error_text.h"

namespace {

// The program is looked at this often; each look takes everything waiting in the pipe.
constexpr DWORD PassMs = 100;

// The bytes waiting in the pipe, left in it.
DWORD BytesWaiting(HANDLE pipe) {
    DWORD count = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &count, nullptr)) {
        // The converter has ended and the pipe is empty: nothing waits.
        if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
        throw EReadError("Stream read error");
    }
    return count;
}

// Reads exactly the bytes counted as waiting, so the read never blocks.
std::string TakeWaitingBytes(HANDLE pipe) {
    const DWORD count = BytesWaiting(pipe);
    std::string chunk;
    try {
        chunk.resize(count);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("Out of memory while expanding memory stream");
    }
    DWORD got = 0;
    while (got < count) {
        DWORD n = 0;
        if (!::ReadFile(pipe, chunk.data() + got, count - got, &n, nullptr)) throw EReadError("Stream read error");
        if (n == 0) break;
        got += n;
    }
    chunk.resize(got);
    return chunk;
}

// Text in the code page a console program writes in: the console's, where the tool has one
// (the converter's own hidden console starts with the same), else the system's OEM code page,
// every console's default.
std::string FromConsoleCodePage(std::string_view bytes) {
    if (bytes.empty()) return {};
    UINT codePage = ::GetConsoleOutputCP();
    if (codePage == 0 || codePage == CP_UTF8) codePage = ::GetOEMCP();
    if (codePage == CP_UTF8) codePage = ::GetACP();  // bytes that are no UTF-8 came in some other
    const int size = static_cast<int>(bytes.size());
    const int length = ::MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0) return std::string(bytes);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), length);
    return Narrow(wide);
}

// Moves the text into the log.
void PassTextOn(std::string chunk, std::string& previousChunk, Log& log) {
    if (chunk.empty()) return;  // all of it begins a character the next chunk finishes
    JoinChunkIntoLog(previousChunk, chunk, log);
    previousChunk = std::move(chunk);
}

// Moves everything waiting in the pipe into the log.
void PassOutputOn(HANDLE pipe, ConverterText& text, std::string& previousChunk, Log& log) {
    if (BytesWaiting(pipe) == 0) return;
    PassTextOn(text.Next(TakeWaitingBytes(pipe)), previousChunk, log);
}

ConverterEnd NotStarted(DWORD error) {
    return {ConverterEnd::Kind::NotStarted, static_cast<int>(error), WindowsErrorText(error)};
}

// A job that ends every process in it when its last handle closes: the converter and whatever
// it starts (a wrapper's own converter) go with a stop, and with the tool itself when it is
// killed. Nothing where no job can be made; the converter then runs alone.
UniqueHandle MakeConverterJob() {
    UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job.Valid()) return {};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) return {};
    return job;
}

// The converter, started hidden with the pipe's write end as its standard output and no
// other handle of the tool, inside `job` (when there is one) before it runs a single
// instruction. Nothing when it cannot start; `error` then says why.
UniqueHandle StartConverter(const std::string& programPath, const std::string& sourcePath,
                            const std::string& targetPath, HANDLE writeEnd, HANDLE job, DWORD& error) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        error = ::GetLastError();
        return {};
    }
    HANDLE inherited[] = {writeEnd};
    const bool listed = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                    sizeof inherited, nullptr, nullptr) != 0;

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdOutput = writeEnd;
    startup.lpAttributeList = attributes;

    // Exactly this file, never one found by a search: the module is named, not looked up.
    const std::wstring module = Widen(programPath);
    std::wstring line = Widen(CommandLineOf(programPath, {sourcePath, targetPath}));
    PROCESS_INFORMATION started{};
    const BOOL ok = listed && ::CreateProcessW(module.c_str(), line.data(), nullptr, nullptr, TRUE,
                                               CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT,
                                               nullptr, nullptr, &startup.StartupInfo, &started);
    error = ::GetLastError();
    ::DeleteProcThreadAttributeList(attributes);
    if (!ok) return {};
    UniqueHandle process(started.hProcess);
    const UniqueHandle thread(started.hThread);
    // A tool that runs in a job of its own that forbids nesting (before Windows 8) cannot put
    // the converter into another: it then runs as before, ended alone on a stop.
    if (job != nullptr) ::AssignProcessToJobObject(job, process.Get());
    if (::ResumeThread(thread.Get()) == static_cast<DWORD>(-1)) {
        error = ::GetLastError();
        ::TerminateProcess(process.Get(), 1);
        return {};
    }
    return process;
}

}  // namespace

ConverterEnd RunConverter(const std::string& programPath, const std::string& sourcePath,
                          const std::string& targetPath, Log& log,
                          const std::function<bool()>& stopRequested) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE ends[2] = {nullptr, nullptr};
    if (!::CreatePipe(&ends[0], &ends[1], &inheritable, 0)) return NotStarted(::GetLastError());
    UniqueHandle readEnd(ends[0]);
    UniqueHandle writeEnd(ends[1]);
    // The read end stays with the tool alone.
    ::SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);

    DWORD error = 0;
    UniqueHandle job = MakeConverterJob();
    const UniqueHandle process = StartConverter(programPath, sourcePath, targetPath, writeEnd.Get(), job.Get(), error);
    if (!process.Valid()) return NotStarted(error);
    // Only the converter holds the write end now. The loop still ends on the program's end,
    // never on the pipe's: a program may leave a helper behind that keeps the pipe open.
    writeEnd.Reset();

    std::string previousChunk;
    ConverterText text(FromConsoleCodePage);
    const auto passOn = [&] { PassOutputOn(readEnd.Get(), text, previousChunk, log); };
    const auto passRest = [&] { PassTextOn(text.Rest(), previousChunk, log); };
    for (;;) {
        if (stopRequested && stopRequested()) {
            // A hidden program without a console has no way to be asked: it is ended outright,
            // with every process it started.
            if (job.Valid()) ::TerminateJobObject(job.Get(), 1);
            ::TerminateProcess(process.Get(), 1);
            ::WaitForSingleObject(process.Get(), PassMs);
            passOn();
            passRest();
            return {ConverterEnd::Kind::Stopped, 0, {}};
        }
        const DWORD waited = ::WaitForSingleObject(process.Get(), PassMs);
        passOn();
        if (waited == WAIT_TIMEOUT) continue;
        passRest();
        DWORD code = 0;
        if (waited != WAIT_OBJECT_0 || !::GetExitCodeProcess(process.Get(), &code))
            return {ConverterEnd::Kind::Unknown, 0, {}};
        // Windows has no signals: a crash is an exit code of its own (0xC0000005 and the like).
        return {ConverterEnd::Kind::Exited, static_cast<int>(code), {}};
    }
}
