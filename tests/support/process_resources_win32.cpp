#include "support/process_resources.h"

#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <cstdint>

namespace vantorel::test {

namespace {

// Every handle value the process holds, found by asking about each one.
// Handle values are multiples of four and are handed out lowest first.
// (GetProcessHandleCount would be simpler, but Wine always answers 0.)
std::size_t count_open_handles() {
    std::size_t count = 0;
    for (std::uintptr_t value = 4; value < 0x40000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

}  // namespace

ProcessResources process_resources() {
    ProcessResources now;
    now.open_handles = count_open_handles();

    const DWORD self = GetCurrentProcessId();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        THREADENTRY32 thread{};
        thread.dwSize = sizeof thread;
        for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread)) {
            if (thread.th32OwnerProcessID == self) ++now.threads;
        }
        CloseHandle(snapshot);
    }

    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    if (K32GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) {
        now.resident_bytes = memory.WorkingSetSize;
        now.peak_resident_bytes = memory.PeakWorkingSetSize;
    }
    return now;
}

}  // namespace vantorel::test
