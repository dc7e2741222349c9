// GetTickCount64 for the threads runtime on systems older than Windows Vista.
//
// The mingw-w64 threads library (winpthreads) measures its timed waits with
// GetTickCount64, which kernel32 has only from Vista on: imported, it would
// stop the program from loading on Windows XP. This file defines the import
// slot the library calls through (__imp_GetTickCount64), so the linker takes
// it instead of kernel32's; platform/CMakeLists.txt makes the linker pull it.
// It calls the system's GetTickCount64 where there is one and otherwise
// extends the 32-bit GetTickCount across its wraps every 49.7 days.
#include <windows.h>

#include <atomic>
#include <cstdint>

namespace {

using TickCount64Function = ULONGLONG(WINAPI*)();

// The system's function, looked up once. Plain atomics rather than a static
// local: a guarded static would wait through the threads runtime, which may
// be what is calling here.
std::atomic<TickCount64Function> systemTickCount64{nullptr};
std::atomic<bool> lookedUp{false};

// Fallback: the last count handed out, its high half counting the wraps seen.
// The runtime only subtracts counts taken during one timed wait (minutes at
// most here); a wrap missed in a pause of 49.7 days between two waits shifts
// every later count alike and changes no difference.
std::atomic<uint64_t> lastCount{0};

uint64_t ExtendedTickCount() {
    uint64_t seen = lastCount.load(std::memory_order_acquire);
    for (;;) {
        // Read after `seen`: the count cannot be older than the one stored.
        const uint32_t now = GetTickCount();
        uint64_t high = seen & 0xFFFFFFFF00000000ull;
        if (now < static_cast<uint32_t>(seen)) high += 0x100000000ull;
        const uint64_t count = high | now;
        if (lastCount.compare_exchange_weak(seen, count, std::memory_order_acq_rel)) return count;
    }
}

ULONGLONG WINAPI TickCount64() {
    if (!lookedUp.load(std::memory_order_acquire)) {
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        auto found = kernel != nullptr ? reinterpret_cast<TickCount64Function>(reinterpret_cast<void*>(
                                             GetProcAddress(kernel, "GetTickCount64")))
                                       : nullptr;
        systemTickCount64.store(found, std::memory_order_release);
        lookedUp.store(true, std::memory_order_release);
    }
    const TickCount64Function system = systemTickCount64.load(std::memory_order_acquire);
    return system != nullptr ? system() : ExtendedTickCount();
}

}  // namespace

// The import slot under its decorated name: __stdcall names carry a leading
// underscore and the argument size on 32-bit x86, nothing on x86-64.
#if defined(__i386__)
#define VELLAMONT_IMPORT_SLOT "__imp__GetTickCount64@0"
#else
#define VELLAMONT_IMPORT_SLOT "__imp_GetTickCount64"
#endif
extern "C" {
extern TickCount64Function vellamontTickCount64Slot __asm__(VELLAMONT_IMPORT_SLOT);
__attribute__((used)) TickCount64Function vellamontTickCount64Slot = &TickCount64;
}
