// The crash handler: what start-up prepares, and what runs when the game crashes.
//
// Everything reached from a crash keeps to three rules. The heap may be broken, so the report is
// built in static storage with a formatter that never allocates. Any lock may be held by the
// crashed thread, so nothing asks Windows about modules then (that takes the loader lock): the
// table of modules is kept as libraries load and unload. Nothing throws. Only the minidump needs
// the heap and the loader lock: dbghelp is loaded at start-up, and the minidump is written after
// the text, by a thread of ours, while the crashed thread waits for it a bounded time.

#include "crash/CrashHandler.h"

#include "core/Guard.h"
#include "core/Log.h"
#include "crash/CallStack.h"
#include "crash/InstructionLength.h"
#include "crash/LogRing.h"
#include "crash/ModuleTable.h"
#include "crash/PluginList.h"
#include "crash/Report.h"
#include "crash/StackRoom.h"
#include "crash/TextBuffer.h"
#include "host/layout/FrameTiming.h"
#include "host/layout/StartupWrites.h"

#include <HXZAModLoader/Patching.h>

#include <fmt/format.h>

#include <windows.h>
// After windows.h, which they build on.
#include <dbghelp.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

extern "C" IMAGE_DOS_HEADER __ImageBase; // this library's own image

namespace hxza::crash {
namespace {

static_assert(sizeof(UnwindEntry) == sizeof(RUNTIME_FUNCTION));
static_assert(offsetof(UnwindEntry, begin) == offsetof(RUNTIME_FUNCTION, BeginAddress));
static_assert(offsetof(UnwindEntry, end) == offsetof(RUNTIME_FUNCTION, EndAddress));
static_assert(offsetof(UnwindEntry, unwindInfo) == offsetof(RUNTIME_FUNCTION, UnwindData));

// What ntdll hands a DLL notification (LdrRegisterDllNotification): the same record for a library
// loaded and one unloaded.
struct DllNotification {
    ULONG flags;
    const UNICODE_STRING* fullName;
    const UNICODE_STRING* baseName; // the file name
    void* base;
    ULONG sizeOfImage;
};
static_assert(offsetof(DllNotification, baseName) == 0x10);
static_assert(offsetof(DllNotification, base) == 0x18);
static_assert(offsetof(DllNotification, sizeOfImage) == 0x20);
static_assert(sizeof(DllNotification) == 0x28);
constexpr ULONG dllLoaded = 1;   // LDR_DLL_NOTIFICATION_REASON_LOADED
constexpr ULONG dllUnloaded = 2; // LDR_DLL_NOTIFICATION_REASON_UNLOADED
using DllNotificationFunction = VOID(CALLBACK*)(ULONG reason, const DllNotification* data, PVOID context);
using RegisterDllNotification = NTSTATUS(NTAPI*)(ULONG flags, DllNotificationFunction function, PVOID context,
                                                 PVOID* cookie);
// ntdll's LdrLockLoaderLock and LdrUnlockLoaderLock.
using LockLoaderLock = NTSTATUS(NTAPI*)(ULONG flags, ULONG* disposition, ULONG_PTR* cookie);
using UnlockLoaderLock = NTSTATUS(NTAPI*)(ULONG flags, ULONG_PTR cookie);
// NtQueryInformationThread's ThreadAmILastThread.
constexpr THREADINFOCLASS amILastThread = static_cast<THREADINFOCLASS>(12);

constexpr DWORD heapCorruption = 0xC0000374; // STATUS_HEAP_CORRUPTION
constexpr DWORD fatalAppExit = 0x40000015;   // STATUS_FATAL_APP_EXIT, Windows' code for abort()

// ---------------------------------------------------------------------------------------------
// Prepared before any crash

std::atomic<bool> installed{false};
LogRing recentLines;
ModuleTable modules;
PluginList plugins;
std::uint64_t gameBase = 0;
const auto loaderBase = reinterpret_cast<std::uint64_t>(&__ImageBase);

// The loader's own start-up writes that this run made.
std::array<host::StartupWrite, host::startupWrites.size()> loaderWrites{};
std::size_t loaderWriteCount = 0;

// Writers of the module table: start-up, and the DLL notifications, which come with the loader
// lock held. Nothing holds it while calling into Windows, so it is always taken last. Never taken
// at crash time.
std::mutex moduleWriters;
// Libraries loaded and unloaded come into the table as it happens. Without DLL notifications,
// the table is read again as each plug-in starts.
bool watchingLoads = false;

// Writers of the plug-ins' write sources: plug-ins' calls of the primitives from any thread.
std::mutex sourceWriters;
struct ModuleSource {
    HMODULE module;
    SourceId source;
};
std::array<ModuleSource, 64> moduleSources{};
std::size_t moduleSourceCount = 0;
std::atomic<HMODULE> startingPlugin{nullptr};

// The folder of HXZAModLoader.log (the current folder when the log was set up), opened at
// start-up, and NtCreateFile to make the report's files in it: CreateFileW would turn each path
// into an NT path on the process heap, whose lock the crashed thread may hold.
HANDLE folder = INVALID_HANDLE_VALUE;
decltype(&NtCreateFile) createInFolder = nullptr;
constexpr NTSTATUS nameCollision = static_cast<NTSTATUS>(0xC0000035); // STATUS_OBJECT_NAME_COLLISION

// dbghelp's MiniDumpWriteDump, loaded at start-up: loading a library takes the loader lock and the
// heap's, either of which the crashed thread may hold.
decltype(&MiniDumpWriteDump) writeMinidump = nullptr;
decltype(&SymGetOptions) getSymbolOptions = nullptr;
decltype(&SymSetOptions) setSymbolOptions = nullptr;
DWORD dbghelpError = 0;
// The minidump takes these locks too: the report writer takes each and gives it back before
// writing one, so a lock the crashed thread holds costs the minidump, not the game a hang.
LockLoaderLock lockLoaderLock = nullptr;
UnlockLoaderLock unlockLoaderLock = nullptr;

// The filter ours replaced, and filters installed after ours that ours took the top place from
// again, oldest first.
LPTOP_LEVEL_EXCEPTION_FILTER displacedAtInstall = nullptr;
std::array<std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER>, 16> installedLater{};
std::atomic<std::size_t> laterCount{0};
std::atomic_flag reasserting = ATOMIC_FLAG_INIT;
// msvcrt's handler of SIGABRT before ours.
void (*abortHandlerBefore)(int) = SIG_DFL;

// The report writer's thread: it has a whole stack when the crashed thread's is used up, and
// dbghelp is meant to dump a thread from outside it. It runs one job at a time.
enum class Job : std::uint8_t { Text, Dump };
std::atomic<Job> job{Job::Text};
HANDLE jobSignal = nullptr;
HANDLE textDone = nullptr;
HANDLE probesDone = nullptr; // the locks the minidump takes came
HANDLE dumpDone = nullptr;
// Set by the writer once its thread runs: the thread's start (every module's thread attach, the
// C runtime's per-thread data) is over before start-up goes on, so that nothing of the loader's is
// still setting itself up on the game's heap while the game and its plug-ins run.
HANDLE writerRunning = nullptr;
constexpr DWORD writerStartLimitMs = 5000;
DWORD writerThreadId = 0;
// From a job's start until the writer has finished it, also one the crashed thread gave up on.
std::atomic<bool> writerBusy{false};
// The thread that started the loader, the game's main thread: once it has ended without ending
// the process, the writer ends its own thread as soon as it is the last one.
HANDLE startThread = nullptr;
decltype(&NtQueryInformationThread) queryThread = nullptr;
constexpr DWORD lastThreadPollMs = 250;

// The text takes no lock and is written at once. The locks the minidump takes come at once unless
// the crashed thread holds one. The minidump itself may take long: dbghelp as Wine has it reads
// the unwind data of every function of every module one by one.
constexpr DWORD textTimeoutMs = 10'000;
constexpr DWORD probeTimeoutMs = 3'000;
constexpr DWORD dumpTimeoutMs = 120'000;

// The crash being reported: one at a time.
struct Crash {
    EXCEPTION_POINTERS* exception;
    DWORD threadId;
    std::uint64_t stackLow; // the crashed thread's committed stack, [stackLow, stackHigh)
    std::uint64_t stackHigh;
    std::string_view cause; // an ending the loader raised itself
    bool heapCorrupt;
};
Crash pending{};

// The thread whose crash is being handled, how far along the filter chain it is, and what has
// been written for it.
std::atomic<DWORD> handlingThread{0};
std::size_t chainStep = 0;
bool dumpStepTaken = false;
HANDLE reportFile = INVALID_HANDLE_VALUE;
HANDLE dumpFile = INVALID_HANDLE_VALUE;
// The exception a first-chance report covered already (heap corruption), which the filter, should
// it get there, does not report again.
std::atomic<const EXCEPTION_RECORD*> reportedFirstChance{nullptr};

// The minidump the writer is asked for: copies of the exception, which outlive the crashed
// thread's frames should the game go on before the minidump is done.
enum class DumpState : std::uint8_t { Running, Finished, GivenUp };
std::atomic<DumpState> dumpState{DumpState::Finished};
enum class DumpStage : std::uint8_t { HeapLock, LoaderLock, Writing };
std::atomic<DumpStage> dumpStage{DumpStage::HeapLock};
EXCEPTION_RECORD dumpRecord;
CONTEXT dumpContext;
EXCEPTION_POINTERS dumpPointers{&dumpRecord, &dumpContext};
DWORD dumpThreadId = 0;
DumpOutcome dumpOutcome;
HANDLE dumpJobFile = INVALID_HANDLE_VALUE;

// The report's storage: one crash at a time uses it.
std::array<char, 256 * 1024> reportText;
std::array<char, 4096> writeStaging;
std::array<char, 1024> dumpSectionText;
std::array<char, 64> stemText;
std::size_t stemLength = 0;
unsigned reportNumber = 1; // "-<n>" in the file names when > 1
std::array<wchar_t, 64> reportName;
std::array<wchar_t, 64> dumpName;
std::array<char, 64> dumpNameText;
CONTEXT walkContext;
std::array<Frame, 64> unwoundFrames;
std::array<Frame, 32> scannedFrames;
std::array<Register, 18> registers;
std::array<std::uint64_t, EXCEPTION_MAXIMUM_PARAMETERS> parameters;
// An ending raised by the loader itself (abort): its exception, made where it was called.
EXCEPTION_RECORD endingRecord;
CONTEXT endingContext;

// Bytes above the crashed stack pointer searched for return addresses.
constexpr std::uint64_t stackScanBytes = 64 * 1024;
// A module's first page holds its headers, never code.
constexpr std::uint64_t headerBytes = 4096;
// Memory is readable or not page by page.
constexpr std::uint64_t pageBytes = 4096;

// ---------------------------------------------------------------------------------------------
// Modules

std::string_view utf8Of(const wchar_t* wide, int length, char* out, int capacity) {
    const int written = WideCharToMultiByte(CP_UTF8, 0, wide, length, out, capacity, nullptr, nullptr);
    if (written <= 0) {
        return "?";
    }
    // A length of -1 counts the terminating zero.
    return std::string_view(out, static_cast<std::size_t>(written) - (length < 0 ? 1 : 0));
}

template <std::size_t N>
std::string_view utf8Of(const wchar_t* wide, char (&out)[N]) {
    return utf8Of(wide, -1, out, static_cast<int>(N));
}

ModuleRole roleOf(std::uint64_t base) {
    if (base == gameBase) {
        return ModuleRole::Game;
    }
    if (base == loaderBase) {
        return ModuleRole::Loader;
    }
    return plugins.find(base) != nullptr ? ModuleRole::Plugin : ModuleRole::Other;
}

void addModule(std::string_view name, std::uint64_t base, std::uint64_t size) {
    const std::lock_guard lock(moduleWriters);
    modules.add(name, base, size, roleOf(base));
}

// Adds every module of the process to the table.
void captureModules() {
    HANDLE snapshot = INVALID_HANDLE_VALUE;
    // Toolhelp asks to try again while a library is being loaded or unloaded.
    for (int attempt = 0; attempt < 5 && snapshot == INVALID_HANDLE_VALUE; ++attempt) {
        snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    }
    if (snapshot == INVALID_HANDLE_VALUE) {
        return;
    }
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry)) {
        char name[MAX_PATH * 3];
        addModule(utf8Of(entry.szModule, name), reinterpret_cast<std::uint64_t>(entry.modBaseAddr), entry.modBaseSize);
    }
    CloseHandle(snapshot);
}

// Runs as a library is loaded or unloaded, with the loader lock held.
VOID CALLBACK onDllNotification(ULONG reason, const DllNotification* data, PVOID) {
    guarded("Crash report preparation", [&] {
        const auto base = reinterpret_cast<std::uint64_t>(data->base);
        if (reason == dllLoaded) {
            const UNICODE_STRING& file = *data->baseName;
            char name[MAX_PATH * 3];
            addModule(utf8Of(file.Buffer, file.Length / sizeof(wchar_t), name, sizeof name), base, data->sizeOfImage);
        } else if (reason == dllUnloaded) {
            const std::lock_guard lock(moduleWriters);
            modules.remove(base);
        }
    });
}

// The write source naming `module` (its file name), made on its first write; unnamed when the
// record of names is full or the name cannot be had. The caller holds sourceWriters.
SourceId sourceOf(HMODULE module) {
    for (std::size_t i = 0; i < moduleSourceCount; ++i) {
        if (moduleSources[i].module == module) {
            return moduleSources[i].source;
        }
    }
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) {
        return WriteHistory::unnamedSource;
    }
    const wchar_t* name = path;
    for (const wchar_t* c = path; *c; ++c) {
        if (*c == L'\\' || *c == L'/') {
            name = c + 1;
        }
    }
    char text[MAX_PATH * 3 + 1];
    const SourceId source = addRecordedSource(utf8Of(name, text));
    if (moduleSourceCount < moduleSources.size()) {
        moduleSources[moduleSourceCount++] = {module, source};
    }
    // Make sure the report can name the module's code too.
    if (!watchingLoads) {
        captureModules();
    }
    return source;
}

// ---------------------------------------------------------------------------------------------
// Reading memory that may be gone

// The whole range is committed and readable: a page check before reading memory the crash may
// have left in any state.
bool readable(std::uint64_t address, std::uint64_t size) {
    constexpr DWORD unreadable = PAGE_NOACCESS | PAGE_GUARD;
    for (std::uint64_t at = address; at < address + size;) {
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == 0 ||
            region.State != MEM_COMMIT || region.Protect == 0 || (region.Protect & unreadable) != 0) {
            return false;
        }
        at = reinterpret_cast<std::uint64_t>(region.BaseAddress) + region.RegionSize;
    }
    return true;
}

bool onStack(const Crash& crash, std::uint64_t address, std::uint64_t size) {
    return address >= crash.stackLow && address <= crash.stackHigh && crash.stackHigh - address >= size;
}

// The module's exception directory (.pdata), or nothing when it has none or cannot be read.
std::span<const UnwindEntry> unwindEntries(const Module& module) {
    if (!readable(module.base, headerBytes)) {
        return {};
    }
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module.base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0 ||
        std::uint64_t(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64) > headerBytes) {
        return {};
    }
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(module.base + std::uint64_t(dos->e_lfanew));
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC ||
        nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXCEPTION) {
        return {};
    }
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXCEPTION];
    if (directory.VirtualAddress == 0 || std::uint64_t(directory.VirtualAddress) + directory.Size > module.size ||
        !readable(module.base + directory.VirtualAddress, directory.Size)) {
        return {};
    }
    return {reinterpret_cast<const UnwindEntry*>(module.base + directory.VirtualAddress),
            directory.Size / sizeof(UnwindEntry)};
}

// ---------------------------------------------------------------------------------------------
// Capturing the crash

// The host offsets [first, last] of the instruction at a code address of the game: the faulting
// instruction, or for a return address the call before it. Only its first byte (the byte before
// a return address) when its bytes cannot be read or decoded.
std::pair<std::uint64_t, std::uint64_t> instructionAt(std::uint64_t address, bool returnAddress) {
    std::uint8_t bytes[longestInstruction];
    if (returnAddress) {
        if (readable(address - longestCall, longestCall)) {
            std::memcpy(bytes, reinterpret_cast<const void*>(address - longestCall), longestCall);
            if (const std::size_t length = callLengthBefore(std::span(bytes, longestCall))) {
                return {address - length, address - 1};
            }
        }
        return {address - 1, address - 1};
    }
    // The longest instruction's bytes, or those up to the end of the page when the next one
    // cannot be read: the instruction may end there.
    std::size_t readableBytes = longestInstruction;
    if (!readable(address, readableBytes)) {
        readableBytes = std::min<std::uint64_t>(longestInstruction, pageBytes - address % pageBytes);
        if (!readable(address, readableBytes)) {
            readableBytes = 0;
        }
    }
    std::memcpy(bytes, reinterpret_cast<const void*>(address), readableBytes);
    const std::size_t length = instructionLength(std::span(bytes, readableBytes));
    return {address, address + (length != 0 ? length - 1 : 0)};
}

// Who wrote the game's bytes of the instruction at a code address (any of its bytes, or else
// just before it); for a return address, of the call before it.
LastWrite lastWriteFor(std::uint64_t address, bool returnAddress) {
    const Module* module = modules.find(address);
    if (!module || module->role.load(std::memory_order_relaxed) != ModuleRole::Game) {
        return {};
    }
    const auto [first, last] = instructionAt(address, returnAddress);
    return loaderHistory().lastWrite(first - gameBase, last - gameBase,
                                     std::span(loaderWrites.data(), loaderWriteCount));
}

// The general registers by their number in x64 encodings (unwind codes name them so).
constexpr DWORD64 CONTEXT::*generalRegisters[16] = {
    &CONTEXT::Rax, &CONTEXT::Rcx, &CONTEXT::Rdx, &CONTEXT::Rbx, &CONTEXT::Rsp, &CONTEXT::Rbp,
    &CONTEXT::Rsi, &CONTEXT::Rdi, &CONTEXT::R8,  &CONTEXT::R9,  &CONTEXT::R10, &CONTEXT::R11,
    &CONTEXT::R12, &CONTEXT::R13, &CONTEXT::R14, &CONTEXT::R15,
};

// Unwinding reads the saved registers relative to the frame register once the prologue has set it:
// a frame register off the stack would send it reading anywhere.
bool frameRegisterSane(const Module& module, const UnwindEntry& entry, std::uint64_t pc, const CONTEXT& context,
                       const Crash& crash) {
    if (std::uint64_t(entry.unwindInfo) + 4 > module.size || !readable(module.base + entry.unwindInfo, 4)) {
        return false;
    }
    const auto* info = reinterpret_cast<const std::uint8_t*>(module.base + entry.unwindInfo);
    const std::uint8_t prologueSize = info[1];
    const unsigned frameRegister = info[3] & 0x0F;
    const bool inPrologue = pc - module.base - entry.begin < prologueSize;
    return frameRegister == 0 || inPrologue || onStack(crash, context.*generalRegisters[frameRegister], 0);
}

// Moves `context` one frame up. False when the walk cannot go on: code in no known module (past
// the innermost frame, which may be a call through a bad pointer), a stack pointer that leaves
// the stack or does not grow, a return to 0.
bool unwindOne(CONTEXT& context, const Crash& crash, bool innermost) {
    const std::uint64_t pc = context.Rip;
    const std::uint64_t sp = context.Rsp;
    const Module* module = modules.find(pc);
    if (!module && !innermost) {
        return false;
    }
    // A return address may be the first byte after the function that made the call.
    const std::uint64_t lookup = pc - (innermost ? 0 : 1) - (module ? module->base : 0);
    const UnwindEntry* entry =
        module && lookup <= UINT32_MAX ? findUnwindEntry(unwindEntries(*module), std::uint32_t(lookup)) : nullptr;
    if (entry) {
        if (!frameRegisterSane(*module, *entry, pc, context, crash)) {
            return false;
        }
        void* handlerData = nullptr;
        DWORD64 establisherFrame = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, module->base, pc,
                         const_cast<RUNTIME_FUNCTION*>(reinterpret_cast<const RUNTIME_FUNCTION*>(entry)), &context,
                         &handlerData, &establisherFrame, nullptr);
    } else {
        // Code without unwind data (a leaf function, the game's hand-made code, or nothing at
        // all after a call through a bad pointer): the return address is on top of the stack.
        if (!onStack(crash, sp, 8)) {
            return false;
        }
        context.Rip = *reinterpret_cast<const DWORD64*>(sp);
        context.Rsp = sp + 8;
    }
    return context.Rip != 0 && context.Rsp > sp && onStack(crash, context.Rsp, 0);
}

std::span<const Frame> unwind(const Crash& crash) {
    walkContext = *crash.exception->ContextRecord;
    std::size_t count = 0;
    bool more = true;
    while (more && count < unwoundFrames.size()) {
        const bool innermost = count == 0;
        unwoundFrames[count++] = Frame{walkContext.Rip, 0, lastWriteFor(walkContext.Rip, !innermost)};
        more = unwindOne(walkContext, crash, innermost);
    }
    return std::span(unwoundFrames.data(), count);
}

// Values on the stack that point into a module's code just after a call instruction: return
// addresses of frames the unwinding missed, or stale ones of calls that already returned.
std::span<const Frame> scanStack(const Crash& crash, std::span<const Frame> unwound) {
    const std::uint64_t sp = crash.exception->ContextRecord->Rsp;
    const std::uint64_t end = std::min(crash.stackHigh, sp + stackScanBytes);
    std::size_t count = 0;
    for (std::uint64_t slot = sp; onStack(crash, slot, 8) && slot + 8 <= end && count < scannedFrames.size();
         slot += 8) {
        const std::uint64_t value = *reinterpret_cast<const std::uint64_t*>(slot);
        const bool unwoundAlready = std::any_of(unwound.begin(), unwound.end(),
                                                [&](const Frame& frame) { return frame.address == value; });
        const Module* module = modules.find(value);
        if (unwoundAlready || !module || value - module->base < headerBytes || !readable(value - longestCall, longestCall)) {
            continue;
        }
        std::uint8_t before[longestCall];
        std::memcpy(before, reinterpret_cast<const void*>(value - longestCall), longestCall);
        if (followsCall(before)) {
            scannedFrames[count++] = Frame{value, slot - sp, lastWriteFor(value, true)};
        }
    }
    return std::span(scannedFrames.data(), count);
}

std::span<const Register> captureRegisters(const CONTEXT& c) {
    registers = {{{"rax", c.Rax}, {"rbx", c.Rbx}, {"rcx", c.Rcx}, {"rdx", c.Rdx}, {"rsi", c.Rsi}, {"rdi", c.Rdi},
                  {"rbp", c.Rbp}, {"rsp", c.Rsp}, {"r8", c.R8}, {"r9", c.R9}, {"r10", c.R10}, {"r11", c.R11},
                  {"r12", c.R12}, {"r13", c.R13}, {"r14", c.R14}, {"r15", c.R15}, {"rip", c.Rip},
                  {"eflags", c.EFlags}}};
    return registers;
}

Snapshot capture(const Crash& crash, const LocalTime& time) {
    const EXCEPTION_RECORD& record = *crash.exception->ExceptionRecord;
    Snapshot snapshot;
    snapshot.time = time;
    snapshot.processId = GetCurrentProcessId();
    snapshot.threadId = crash.threadId;
    snapshot.code = record.ExceptionCode;
    snapshot.cause = crash.cause;
    snapshot.address = reinterpret_cast<std::uint64_t>(record.ExceptionAddress);
    const std::size_t parameterCount = std::min<std::size_t>(record.NumberParameters, parameters.size());
    std::copy_n(record.ExceptionInformation, parameterCount, parameters.begin());
    snapshot.parameters = std::span(parameters.data(), parameterCount);
    snapshot.addressWrite = lastWriteFor(snapshot.address, false);
    snapshot.registers = captureRegisters(*crash.exception->ContextRecord);
    snapshot.unwound = unwind(crash);
    snapshot.scanned = scanStack(crash, snapshot.unwound);
    snapshot.modules = &modules;
    snapshot.plugins = &plugins;
    snapshot.log = &recentLines;
    snapshot.writesNotRecorded = loaderHistory().dropped();
    return snapshot;
}

// ---------------------------------------------------------------------------------------------
// Writing the files

// The report's file name with `extension` (the stem, "-<n>" when n > 1, the extension) in `text`.
std::string_view fileName(std::string_view extension, std::array<char, 64>& text) {
    TextBuffer name(text.data(), text.size());
    name << std::string_view(stemText.data(), stemLength);
    if (reportNumber > 1) {
        name << '-' << Dec{reportNumber};
    }
    name << extension;
    return name.text();
}

std::wstring_view wideOf(std::string_view ascii, std::array<wchar_t, 64>& out) {
    std::size_t length = 0;
    for (const char c : ascii.substr(0, out.size())) {
        out[length++] = static_cast<wchar_t>(c);
    }
    return {out.data(), length};
}

// Makes a file of that name in the log's folder, new or written over.
NTSTATUS createFile(std::wstring_view name, bool overwrite, HANDLE& file) {
    file = INVALID_HANDLE_VALUE;
    if (folder == INVALID_HANDLE_VALUE || !createInFolder) {
        return static_cast<NTSTATUS>(STATUS_INVALID_HANDLE);
    }
    UNICODE_STRING text{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                        static_cast<USHORT>(name.size() * sizeof(wchar_t)), const_cast<wchar_t*>(name.data())};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    // DELETE: a report of a fault the game went on from is removed again.
    const NTSTATUS status = createInFolder(&file, FILE_GENERIC_WRITE | DELETE, &attributes, &io, nullptr,
                                           FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ,
                                           overwrite ? FILE_OVERWRITE_IF : FILE_CREATE,
                                           FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status < 0) {
        file = INVALID_HANDLE_VALUE;
    }
    return status;
}

// Whether the file goes when its handle is closed (or the process ends).
void setDeleted(HANDLE file, bool deleted) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleted;
    SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// The text with Windows line ends, as HXZAModLoader.log has them.
void writeText(HANDLE file, std::string_view text) {
    std::size_t used = 0;
    const auto flush = [&] {
        DWORD written = 0;
        WriteFile(file, writeStaging.data(), static_cast<DWORD>(used), &written, nullptr);
        used = 0;
    };
    for (const char c : text) {
        if (used + 2 > writeStaging.size()) {
            flush();
        }
        if (c == '\n') {
            writeStaging[used++] = '\r';
        }
        writeStaging[used++] = c;
    }
    flush();
}

// The report's text, in reportFile.
void writeReportText() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const LocalTime time{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
    TextBuffer stem(stemText.data(), stemText.size());
    formatFileStem(time, stem);
    stemLength = stem.text().size();

    TextBuffer report(reportText.data(), reportText.size());
    formatReport(capture(pending, time), report);

    // A second crash within the same second gets a name of its own.
    HANDLE file = INVALID_HANDLE_VALUE;
    for (reportNumber = 1; reportNumber < 100; ++reportNumber) {
        std::array<char, 64> name;
        if (createFile(wideOf(fileName(".log", name), reportName), false, file) != nameCollision) {
            break;
        }
    }
    if (file != INVALID_HANDLE_VALUE) {
        writeText(file, report.text());
        reportFile = file;
    }
}

DumpOutcome notWritten(DumpResult why, std::uint32_t error = 0, std::uint32_t seconds = 0) {
    return {why, {}, error, seconds};
}

// The writer's part of a minidump: takes and gives back each lock the minidump takes, then writes
// it. A lock the crashed thread holds stops it at that lock, where the crashed thread gives it up.
void writeDumpJob() {
    dumpStage.store(DumpStage::HeapLock);
    const HANDLE heap = GetProcessHeap();
    if (HeapLock(heap)) {
        HeapUnlock(heap);
    }
    dumpStage.store(DumpStage::LoaderLock);
    ULONG disposition = 0;
    ULONG_PTR cookie = 0;
    if (lockLoaderLock && unlockLoaderLock && lockLoaderLock(0, &disposition, &cookie) >= 0) {
        unlockLoaderLock(0, cookie);
    }
    dumpStage.store(DumpStage::Writing);
    SetEvent(probesDone);

    DumpOutcome outcome{DumpResult::Written, std::string_view(dumpNameText.data())};
    HANDLE file = INVALID_HANDLE_VALUE;
    if (dumpState.load() == DumpState::Running) {
        const NTSTATUS status = createFile(std::wstring_view(dumpName.data()), true, file);
        if (file == INVALID_HANDLE_VALUE) {
            outcome = notWritten(DumpResult::NoFile, static_cast<std::uint32_t>(status));
        } else {
            // Until it is whole, the file goes when it is closed, also when the process ends first.
            setDeleted(file, true);
            // A dump needs no symbols. Without deferred loading, dbghelp as Wine has it reads
            // every module's debug information first, which takes seconds.
            if (getSymbolOptions && setSymbolOptions) {
                setSymbolOptions(getSymbolOptions() | SYMOPT_DEFERRED_LOADS);
            }
            MINIDUMP_EXCEPTION_INFORMATION exception{dumpThreadId, &dumpPointers, FALSE};
            const auto type = static_cast<MINIDUMP_TYPE>(MiniDumpNormal | MiniDumpWithIndirectlyReferencedMemory |
                                                         MiniDumpWithUnloadedModules);
            if (writeMinidump(GetCurrentProcess(), GetCurrentProcessId(), file, type, &exception, nullptr, nullptr)) {
                setDeleted(file, false);
            } else {
                outcome = notWritten(DumpResult::Failed, static_cast<std::uint32_t>(GetLastError()));
            }
        }
    }
    dumpOutcome = outcome;
    dumpJobFile = file;
    DumpState running = DumpState::Running;
    if (!dumpState.compare_exchange_strong(running, DumpState::Finished) && file != INVALID_HANDLE_VALUE) {
        // The crashed thread went on without it: not kept.
        setDeleted(file, true);
        CloseHandle(file);
    }
}

bool lastThread() {
    ULONG last = 0;
    return queryThread && queryThread(GetCurrentThread(), amILastThread, &last, sizeof last, nullptr) >= 0 &&
           last != 0;
}

DWORD WINAPI reportWriter(void*) {
    SetEvent(writerRunning);
    bool startThreadRuns = startThread != nullptr;
    for (;;) {
        const HANDLE waitFor[] = {jobSignal, startThread};
        const DWORD woken = startThreadRuns
                                ? WaitForMultipleObjects(2, waitFor, FALSE, INFINITE)
                                : WaitForSingleObject(jobSignal, startThread ? lastThreadPollMs : INFINITE);
        if (woken == WAIT_OBJECT_0) {
            HANDLE done = textDone;
            if (job.load() == Job::Text) {
                writeReportText();
            } else {
                writeDumpJob();
                done = dumpDone;
            }
            writerBusy.store(false);
            SetEvent(done);
            continue;
        }
        // The game's main thread has ended, and the process did not end with it (under Wine a
        // thread ends so when an overflow of its stack leaves it no room to report it). This
        // thread must not keep the process alive: once it is the last, it ends as that thread did.
        startThreadRuns = false;
        if (lastThread()) {
            DWORD code = 0;
            GetExitCodeThread(startThread, &code);
            ExitThread(code);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Reporting a crash

// The committed part of the stack that holds `sp`: from there up to the stack's base, every page
// has the same state and protection, so it is one region. Nothing, when `sp` points nowhere
// readable.
std::pair<std::uint64_t, std::uint64_t> stackAround(std::uint64_t sp) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void*>(sp), &region, sizeof region) == 0 ||
        !readable(sp, sizeof(std::uint64_t))) {
        return {0, 0};
    }
    const auto low = reinterpret_cast<std::uint64_t>(region.BaseAddress);
    return {low, low + region.RegionSize};
}

// Another thread's crash is being reported; this one waits, as the game ends with that one.
void claimHandling(DWORD self) {
    for (DWORD idle = 0; !handlingThread.compare_exchange_strong(idle, self); idle = 0) {
        Sleep(100);
    }
}

// Hands a job to the writer, which sets `done` when it has finished it.
void startOnWriter(Job what, HANDLE done) {
    ResetEvent(done);
    job.store(what);
    writerBusy.store(true);
    SetEvent(jobSignal);
}

// The report's text, at once.
void beginReport(EXCEPTION_POINTERS* exception, std::string_view cause, bool heapCorrupt) {
    const auto [stackLow, stackHigh] = stackAround(exception->ContextRecord->Rsp);
    pending = {exception, GetCurrentThreadId(), stackLow, stackHigh, cause, heapCorrupt};
    reportFile = INVALID_HANDLE_VALUE;
    dumpFile = INVALID_HANDLE_VALUE;
    dumpStepTaken = false;
    if (writerThreadId == 0 || writerBusy.load()) {
        // The crashed thread writes it itself, on what is left of its stack.
        writeReportText();
        return;
    }
    startOnWriter(Job::Text, textDone);
    WaitForSingleObject(textDone, textTimeoutMs);
}

// The writer stopped at a lock, or took too long: the crash goes on without the minidump. False
// when it finished just now.
bool giveUpDump() {
    DumpState running = DumpState::Running;
    return dumpState.compare_exchange_strong(running, DumpState::GivenUp);
}

DumpOutcome writeDump() {
    if (pending.heapCorrupt) {
        return notWritten(DumpResult::HeapCorrupt);
    }
    if (!writeMinidump) {
        return notWritten(DumpResult::NoDbghelp, dbghelpError);
    }
    if (writerThreadId == 0) {
        return notWritten(DumpResult::NoWriterThread);
    }
    if (writerBusy.load()) {
        return notWritten(DumpResult::WriterBusy);
    }
    // Copies the writer may use for longer than the crashed thread's frames last.
    dumpRecord = *pending.exception->ExceptionRecord;
    dumpRecord.ExceptionRecord = nullptr;
    dumpContext = *pending.exception->ContextRecord;
    dumpThreadId = pending.threadId;
    dumpNameText.fill('\0');
    dumpName.fill(L'\0');
    std::array<char, 64> name;
    const std::string_view text = fileName(".dmp", name);
    std::copy_n(text.begin(), std::min(text.size(), dumpNameText.size() - 1), dumpNameText.begin());
    wideOf(std::string_view(dumpNameText.data()), dumpName);
    dumpName.back() = L'\0';

    dumpState.store(DumpState::Running);
    ResetEvent(probesDone);
    startOnWriter(Job::Dump, dumpDone);
    if (WaitForSingleObject(probesDone, probeTimeoutMs) != WAIT_OBJECT_0 && giveUpDump()) {
        const bool heapLocked = dumpStage.load() == DumpStage::HeapLock;
        return notWritten(heapLocked ? DumpResult::HeapLocked : DumpResult::LoaderLockTaken, 0, probeTimeoutMs / 1000);
    }
    if (WaitForSingleObject(dumpDone, dumpTimeoutMs) != WAIT_OBJECT_0 && giveUpDump()) {
        return notWritten(DumpResult::TooSlow, 0, dumpTimeoutMs / 1000);
    }
    // Finished: the writer signals it right after.
    WaitForSingleObject(dumpDone, INFINITE);
    dumpFile = dumpJobFile;
    return dumpOutcome;
}

// The crash has reached the loader's own place among the filters: the minidump, then its
// section at the end of the report.
void dumpStep() {
    if (dumpStepTaken) {
        return;
    }
    dumpStepTaken = true;
    const DumpOutcome outcome = writeDump();
    if (reportFile != INVALID_HANDLE_VALUE) {
        TextBuffer section(dumpSectionText.data(), dumpSectionText.size());
        formatDumpSection(outcome, section);
        writeText(reportFile, section.text());
    }
}

// Done with the report's files; `discard`: the game went on, and they go.
void closeReport(bool discard) {
    for (HANDLE* file : {&reportFile, &dumpFile}) {
        if (*file != INVALID_HANDLE_VALUE) {
            if (discard) {
                setDeleted(*file, true);
            }
            CloseHandle(*file);
            *file = INVALID_HANDLE_VALUE;
        }
    }
}

// A crash no filter gets to see: the whole report at once.
void reportWhole(EXCEPTION_POINTERS* exception, std::string_view cause, bool heapCorrupt) {
    beginReport(exception, cause, heapCorrupt);
    dumpStep();
    closeReport(false);
}

// ---------------------------------------------------------------------------------------------
// The filter and its place

// Hands the crash on as it would go without the loader: to the filters installed after ours,
// newest first; then, at the loader's own place, the minidump; then to the filter ours replaced.
// A filter that chains to the one before it (ours) comes back here, and the walk goes on.
LONG passOn(EXCEPTION_POINTERS* exception) {
    for (;;) {
        const std::size_t later = laterCount.load(std::memory_order_acquire);
        const std::size_t step = chainStep++;
        if (step < later) {
            return installedLater[later - 1 - step].load(std::memory_order_relaxed)(exception);
        }
        if (step == later) {
            dumpStep();
            continue;
        }
        if (step == later + 1 && displacedAtInstall) {
            return displacedAtInstall(exception);
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }
}

// The writer's own crash: the crashed thread goes on without it.
[[noreturn]] void writerFailed() {
    dumpOutcome = notWritten(DumpResult::WriterFailed);
    dumpJobFile = INVALID_HANDLE_VALUE;
    DumpState running = DumpState::Running;
    dumpState.compare_exchange_strong(running, DumpState::Finished);
    SetEvent(textDone);
    SetEvent(probesDone);
    SetEvent(dumpDone);
    for (;;) {
        Sleep(INFINITE);
    }
}

// The crash a first-chance report covered already.
struct FirstChanceReport {
    std::atomic<DWORD> thread{0};
    std::atomic<DWORD> code{0};
    std::atomic<void*> address{nullptr};

    bool covers(const EXCEPTION_RECORD& record) const {
        return thread.load() == GetCurrentThreadId() && code.load() == record.ExceptionCode &&
               address.load() == record.ExceptionAddress;
    }
};
FirstChanceReport firstChanceReport;

// The report's text is written first, in milliseconds, so that a filter that ends the process
// without passing the crash on still leaves it. The filters then get their say in their own order,
// and the minidump comes at the loader's place among them. Should one of them let the game go on,
// the report goes again: only a crash that ends the game leaves one.
LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* exception) {
    const DWORD self = GetCurrentThreadId();
    if (self == writerThreadId) {
        writerFailed();
    }
    if (handlingThread.load(std::memory_order_acquire) == self) {
        return passOn(exception);
    }
    claimHandling(self);
    chainStep = 0;
    if (firstChanceReport.covers(*exception->ExceptionRecord)) {
        dumpStepTaken = true;
    } else {
        beginReport(exception, {}, false);
    }
    const LONG result = passOn(exception);
    if (result == EXCEPTION_CONTINUE_EXECUTION) {
        closeReport(true);
    } else {
        // A filter decided without passing the crash on: it ends the game now.
        dumpStep();
        closeReport(false);
    }
    handlingThread.store(0, std::memory_order_release);
    return result;
}

// Ours takes the top place back from any filter installed since, and chains to that filter
// after writing the report: so the report is written even when the game or a plug-in installs a
// filter of its own later, and theirs still runs.
void keepFilterOnTop() {
    if (reasserting.test_and_set(std::memory_order_acquire)) {
        return;
    }
    const LPTOP_LEVEL_EXCEPTION_FILTER displaced = SetUnhandledExceptionFilter(&onUnhandledException);
    const std::size_t count = laterCount.load(std::memory_order_relaxed);
    bool known = displaced == nullptr || displaced == &onUnhandledException || displaced == displacedAtInstall;
    for (std::size_t i = 0; i < count && !known; ++i) {
        known = installedLater[i].load(std::memory_order_relaxed) == displaced;
    }
    if (!known && count < installedLater.size()) {
        installedLater[count].store(displaced, std::memory_order_relaxed);
        laterCount.store(count + 1, std::memory_order_release);
    }
    reasserting.clear(std::memory_order_release);
}

// Runs first for every exception, handled or not, in any thread.
LONG CALLBACK onFirstChance(EXCEPTION_POINTERS* exception) {
    keepFilterOnTop();
    // Windows ends the process on a corrupt heap without asking any filter: its report is
    // written now.
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    const DWORD self = GetCurrentThreadId();
    if (record.ExceptionCode == heapCorruption && self != writerThreadId &&
        handlingThread.load(std::memory_order_acquire) != self) {
        claimHandling(self);
        reportWhole(exception, {}, true);
        firstChanceReport.thread.store(self);
        firstChanceReport.code.store(record.ExceptionCode);
        firstChanceReport.address.store(record.ExceptionAddress);
        handlingThread.store(0, std::memory_order_release);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// msvcrt's abort(), which the loader's std::terminate and pure virtual calls end in too, reaches
// no filter: it raises SIGABRT, and ends the process with exit code 3 once the handlers return.
void onAbortSignal(int signal) {
    const DWORD self = GetCurrentThreadId();
    if (self != writerThreadId && handlingThread.load(std::memory_order_acquire) != self) {
        claimHandling(self);
        RtlCaptureContext(&endingContext);
        endingRecord = {};
        endingRecord.ExceptionCode = fatalAppExit;
        endingRecord.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
        endingRecord.ExceptionAddress = reinterpret_cast<void*>(endingContext.Rip);
        EXCEPTION_POINTERS ending{&endingRecord, &endingContext};
        reportWhole(&ending, "abort() was called", false);
        handlingThread.store(0, std::memory_order_release);
    }
    if (abortHandlerBefore != SIG_DFL && abortHandlerBefore != SIG_IGN && abortHandlerBefore != SIG_ERR) {
        abortHandlerBefore(signal);
    }
}

// dbghelp from the system folder: a game may ship its own, older one beside its executable.
void loadDbghelp() {
    HMODULE dbghelp = LoadLibraryExW(L"dbghelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!dbghelp) {
        dbghelp = LoadLibraryW(L"dbghelp.dll");
    }
    const auto function = [&](const char* name) {
        return dbghelp ? reinterpret_cast<void*>(GetProcAddress(dbghelp, name)) : nullptr;
    };
    writeMinidump = reinterpret_cast<decltype(&MiniDumpWriteDump)>(function("MiniDumpWriteDump"));
    getSymbolOptions = reinterpret_cast<decltype(&SymGetOptions)>(function("SymGetOptions"));
    setSymbolOptions = reinterpret_cast<decltype(&SymSetOptions)>(function("SymSetOptions"));
    if (!writeMinidump) {
        dbghelpError = GetLastError();
        HXZA_LOG(warning) << fmt::format(
            "Crash reports: dbghelp.dll could not be loaded (error {}); a crash gets its report without a minidump.",
            dbghelpError);
    }
}

template <class Function>
Function ntdllFunction(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}

} // namespace

void install(bool vsyncSwitched) noexcept {
    if (installed.exchange(true)) {
        return;
    }
    guarded("Crash report preparation", [&] {
        // Before the writer's thread starts, which makes room on its stack as it starts.
        prepareStackRoom();
        gameBase = reinterpret_cast<std::uint64_t>(getBaseOffset());
        for (const host::StartupWrite& write : host::startupWrites) {
            if (host::madeAtStartup(write, vsyncSwitched)) {
                loaderWrites[loaderWriteCount++] = write;
            }
        }
        // Shared in every way: the game and its players may still move or delete the folder.
        folder = CreateFileW(L".", FILE_ADD_FILE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        createInFolder = ntdllFunction<decltype(&NtCreateFile)>("NtCreateFile");

        // Libraries loaded from now on come into the table as they load; those loaded already,
        // from Windows' list of them.
        const auto registerDllNotification = ntdllFunction<RegisterDllNotification>("LdrRegisterDllNotification");
        PVOID cookie = nullptr;
        watchingLoads = registerDllNotification && registerDllNotification(0, &onDllNotification, nullptr, &cookie) >= 0;
        if (!watchingLoads) {
            HXZA_LOG(info) << "Crash reports: Windows does not tell this loader when libraries load; a library "
                              "loaded after the plug-ins is not named in a report.";
        }
        captureModules();
        loadDbghelp();
        lockLoaderLock = ntdllFunction<LockLoaderLock>("LdrLockLoaderLock");
        unlockLoaderLock = ntdllFunction<UnlockLoaderLock>("LdrUnlockLoaderLock");
        queryThread = ntdllFunction<decltype(&NtQueryInformationThread)>("NtQueryInformationThread");
        if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &startThread,
                             SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0)) {
            startThread = nullptr;
        }
        log::keepRecentLines(recentLines);
        startRecording();

        jobSignal = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        textDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        probesDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        dumpDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        writerRunning = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD threadId = 0;
        HANDLE writer = jobSignal && textDone && probesDone && dumpDone && writerRunning
                            ? CreateThread(nullptr, 0, &reportWriter, nullptr, 0, &threadId)
                            : nullptr;
        if (writer) {
            writerThreadId = threadId;
            CloseHandle(writer);
            // Bounded: a crash before the writer runs is still written once it does.
            WaitForSingleObject(writerRunning, writerStartLimitMs);
        } else {
            HXZA_LOG(warning) << fmt::format("Crash reports: the report writer's thread could not be made (error {}); "
                                             "a crash's report is written by the crashed thread, without a minidump.",
                                             GetLastError());
        }

        abortHandlerBefore = std::signal(SIGABRT, &onAbortSignal);
        // Start-up runs on the game's main thread; threads started later get theirs as they start.
        makeRoomForStackOverflow();
        displacedAtInstall = SetUnhandledExceptionFilter(&onUnhandledException);
        AddVectoredExceptionHandler(0, &onFirstChance);
    });
}

void threadStarted() noexcept {
    if (installed.load()) {
        makeRoomForStackOverflow();
    }
}

void describePlugin(const void* library, const PluginInfo& info) noexcept {
    plugins.describe(reinterpret_cast<std::uint64_t>(library), info.name, info.major, info.minor, info.patch);
}

void notePlugin(const void* library, std::string_view file) noexcept {
    plugins.add(reinterpret_cast<std::uint64_t>(library), file);
    if (!installed.load()) {
        return;
    }
    guarded("Crash report preparation", [&] {
        if (!watchingLoads) {
            // The plug-in, and whatever libraries it brought along.
            captureModules();
            return;
        }
        const std::lock_guard lock(moduleWriters);
        modules.setRole(reinterpret_cast<std::uint64_t>(library), ModuleRole::Plugin);
    });
}

const PluginEntry* recordedPlugin(const void* library) noexcept {
    return plugins.find(reinterpret_cast<std::uint64_t>(library));
}

PluginStarting::PluginStarting(const void* library) noexcept {
    startingPlugin.store(static_cast<HMODULE>(const_cast<void*>(library)));
}

PluginStarting::~PluginStarting() {
    startingPlugin.store(nullptr);
}

void noteExportedWrite(const void* caller, WriteKind kind, std::uint64_t offset, std::size_t size) noexcept {
    if (!recording() || size == 0) {
        return;
    }
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(caller), &module)) {
        return;
    }
    // The loader's own writes are known by their place, patch-file lines by their line; from the
    // loader while a plug-in starts, it is the plug-in's tail call.
    if (reinterpret_cast<std::uint64_t>(module) == loaderBase) {
        module = startingPlugin.load();
        if (!module) {
            return;
        }
    }
    guarded("Crash report preparation", [&] {
        SourceId source = 0;
        {
            const std::lock_guard lock(sourceWriters);
            source = sourceOf(module);
        }
        if (const auto write = imageWrite(offset, size, 0, source, kind)) {
            appendRecorded(std::span(&*write, 1));
        }
    });
}

} // namespace hxza::crash
