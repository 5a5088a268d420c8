#include "port/port_guard.h"

#include <utility>

// The guard is a named mutex that exists while a process of this tool has the port open:
// the process that makes it holds the port, one that finds it there already does not. Its
// existence, not its ownership, is what counts, so no thread has to be its owner.
std::wstring PortGuard::NameFor(unsigned number) { return L"Global\\m256prog-port-COM" + std::to_wstring(number); }

DWORD PortGuard::Take(unsigned number) {
    Release();
    const std::wstring name = NameFor(number);
    UniqueHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
    // Made by another user's process, it cannot be opened here: the port is taken all the same.
    if (!mutex.Valid()) return GetLastError();
    if (GetLastError() == ERROR_ALREADY_EXISTS) return ERROR_ACCESS_DENIED;
    mutex_ = std::move(mutex);
    return ERROR_SUCCESS;
}
