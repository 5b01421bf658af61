// The crash handler: what start-up prepares, and what runs when the game crashes.
//
// Everything reached from onUnhandledException keeps to three rules. The heap may be broken, so
// the report is built in static storage with a formatter that never allocates. Any lock may be
// held by the crashed thread, so nothing asks Windows about modules then (that takes the loader
// lock): the module list is captured before, at start-up and as each plug-in loads. Nothing
// throws. Only the minidump needs dbghelp, which allocates; it is written after the text.

#include "crash/CrashHandler.h"

#include "core/Guard.h"
#include "core/Log.h"
#include "crash/CallStack.h"
#include "crash/InstructionLength.h"
#include "crash/LogRing.h"
#include "crash/ModuleTable.h"
#include "crash/PluginList.h"
#include "crash/Report.h"
#include "crash/TextBuffer.h"
#include "host/layout/FrameTiming.h"
#include "host/layout/StartupWrites.h"

#include <HXZAModLoader/Patching.h>

#include <windows.h>
// After windows.h, which they build on.
#include <dbghelp.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <array>
#include <atomic>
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

// Writers of the module table and of the plug-ins' write sources: start-up, and plug-ins' calls
// of the primitives from any thread. Never taken at crash time.
std::mutex tableWriters;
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

// The filter ours replaced, and filters installed after ours that ours took the top place from
// again, oldest first.
LPTOP_LEVEL_EXCEPTION_FILTER displacedAtInstall = nullptr;
std::array<std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER>, 16> installedLater{};
std::atomic<std::size_t> laterCount{0};
std::atomic_flag reasserting = ATOMIC_FLAG_INIT;

// The thread whose crash is being handled, and how far along the filter chain it is.
std::atomic<DWORD> handlingThread{0};
std::size_t chainStep = 0;

// The report writer's thread: it has a whole stack when the crashed thread's is used up, and
// dbghelp is meant to dump a thread from outside it.
HANDLE crashSignal = nullptr;
HANDLE textWritten = nullptr;
HANDLE dumpWritten = nullptr;
DWORD writerThreadId = 0;
// The text takes no lock and is written at once. The minidump may take long: dbghelp as Wine has
// it reads the unwind data of every function of every module one by one.
constexpr DWORD textTimeoutMs = 10'000;
constexpr DWORD dumpTimeoutMs = 120'000;

struct Crash {
    EXCEPTION_POINTERS* exception;
    DWORD threadId;
    std::uint64_t stackLow; // the crashed thread's committed stack, [stackLow, stackHigh)
    std::uint64_t stackHigh;
};
Crash pending{};

// The report's storage: one crash at a time uses it.
std::array<char, 256 * 1024> reportText;
std::array<char, 4096> writeStaging;
std::array<wchar_t, 64> reportName;
CONTEXT walkContext;
std::array<Frame, 64> unwoundFrames;
std::array<Frame, 32> scannedFrames;
std::array<Register, 18> registers;
std::array<std::uint64_t, EXCEPTION_MAXIMUM_PARAMETERS> parameters;

// Bytes above the crashed stack pointer searched for return addresses.
constexpr std::uint64_t stackScanBytes = 64 * 1024;
// A module's first page holds its headers, never code.
constexpr std::uint64_t headerBytes = 4096;
// Memory is readable or not page by page.
constexpr std::uint64_t pageBytes = 4096;

// ---------------------------------------------------------------------------------------------
// Modules

template <std::size_t N>
std::string_view utf8Of(const wchar_t* wide, char (&out)[N]) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, static_cast<int>(N), nullptr, nullptr);
    return length > 0 ? std::string_view(out, static_cast<std::size_t>(length) - 1) : std::string_view("?");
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

// Adds every module of the process to the table. The caller holds tableWriters.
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
        const auto base = reinterpret_cast<std::uint64_t>(entry.modBaseAddr);
        char name[Module::nameCapacity + 1];
        modules.add(utf8Of(entry.szModule, name), base, entry.modBaseSize, roleOf(base));
    }
    CloseHandle(snapshot);
}

// The write source naming `module` (its file name), made on its first write; unnamed when the
// record of names is full or the name cannot be had. The caller holds tableWriters.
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
    captureModules();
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

// The stem, "-<n>" when n > 1, and the extension; in reportName.
std::wstring_view nameOf(std::string_view stem, unsigned n, std::string_view extension) {
    char text[reportName.size()];
    TextBuffer name(text, sizeof text);
    name << stem;
    if (n > 1) {
        name << '-' << Dec{n};
    }
    name << extension;
    std::size_t length = 0;
    for (const char c : name.text()) {
        reportName[length++] = static_cast<wchar_t>(c); // ASCII
    }
    return {reportName.data(), length};
}

// A file of that name in the log's folder, made new or written over; `exists` tells whether a
// new one failed because the name is taken.
HANDLE createFile(std::wstring_view name, bool overwrite, bool& exists) {
    exists = false;
    if (folder == INVALID_HANDLE_VALUE || !createInFolder) {
        return INVALID_HANDLE_VALUE;
    }
    UNICODE_STRING text{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                        static_cast<USHORT>(name.size() * sizeof(wchar_t)), const_cast<wchar_t*>(name.data())};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE file = INVALID_HANDLE_VALUE;
    const NTSTATUS status = createInFolder(&file, FILE_GENERIC_WRITE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                           FILE_SHARE_READ, overwrite ? FILE_OVERWRITE_IF : FILE_CREATE,
                                           FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    exists = status == nameCollision;
    return status >= 0 ? file : INVALID_HANDLE_VALUE;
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

void writeMinidump(const Crash& crash, std::wstring_view name) {
    // dbghelp from the system folder: a game may ship its own, older one beside its executable.
    HMODULE dbghelp = LoadLibraryExW(L"dbghelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!dbghelp) {
        dbghelp = LoadLibraryW(L"dbghelp.dll");
    }
    const auto writeDump = dbghelp ? reinterpret_cast<decltype(&MiniDumpWriteDump)>(
                                         reinterpret_cast<void*>(GetProcAddress(dbghelp, "MiniDumpWriteDump")))
                                   : nullptr;
    if (!writeDump) {
        return;
    }
    // A dump needs no symbols. Without deferred loading, dbghelp as Wine has it reads every
    // module's debug information first, which takes seconds.
    using GetOptions = DWORD(WINAPI*)();
    using SetOptions = DWORD(WINAPI*)(DWORD);
    const auto getOptions = reinterpret_cast<GetOptions>(reinterpret_cast<void*>(GetProcAddress(dbghelp, "SymGetOptions")));
    const auto setOptions = reinterpret_cast<SetOptions>(reinterpret_cast<void*>(GetProcAddress(dbghelp, "SymSetOptions")));
    if (getOptions && setOptions) {
        setOptions(getOptions() | SYMOPT_DEFERRED_LOADS);
    }
    bool exists = false;
    HANDLE file = createFile(name, true, exists);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    MINIDUMP_EXCEPTION_INFORMATION exception{crash.threadId, crash.exception, FALSE};
    const auto type = static_cast<MINIDUMP_TYPE>(MiniDumpNormal | MiniDumpWithIndirectlyReferencedMemory |
                                                 MiniDumpWithUnloadedModules);
    writeDump(GetCurrentProcess(), GetCurrentProcessId(), file, type, &exception, nullptr, nullptr);
    CloseHandle(file);
}

void writeReportFiles(const Crash& crash) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const LocalTime time{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
    char stemText[64];
    TextBuffer stem(stemText, sizeof stemText);
    formatFileStem(time, stem);

    TextBuffer report(reportText.data(), reportText.size());
    formatReport(capture(crash, time), report);

    // A second crash within the same second gets a name of its own.
    unsigned n = 1;
    bool exists = true;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (; n < 100 && exists; ++n) {
        file = createFile(nameOf(stem.text(), n, ".log"), false, exists);
    }
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    writeText(file, report.text());
    CloseHandle(file);
    if (textWritten) {
        SetEvent(textWritten);
    }
    writeMinidump(crash, nameOf(stem.text(), n - 1, ".dmp"));
}

DWORD WINAPI reportWriter(void*) {
    while (WaitForSingleObject(crashSignal, INFINITE) == WAIT_OBJECT_0) {
        writeReportFiles(pending);
        // Both, also when no file could be made: the crashed thread waits for them.
        SetEvent(textWritten);
        SetEvent(dumpWritten);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The filter and its place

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

void report(EXCEPTION_POINTERS* exception) {
    const auto [stackLow, stackHigh] = stackAround(exception->ContextRecord->Rsp);
    pending = {exception, GetCurrentThreadId(), stackLow, stackHigh};
    if (writerThreadId != 0) {
        ResetEvent(textWritten);
        ResetEvent(dumpWritten);
        SetEvent(crashSignal);
        if (WaitForSingleObject(textWritten, textTimeoutMs) == WAIT_OBJECT_0) {
            WaitForSingleObject(dumpWritten, dumpTimeoutMs);
        }
    } else {
        writeReportFiles(pending);
    }
}

// Hands the crash on: to the filters installed after ours, newest first, then to the one ours
// replaced. A filter that chains to the one before it (ours) comes back here, and the walk goes on.
LONG passOn(EXCEPTION_POINTERS* exception) {
    const std::size_t later = laterCount.load(std::memory_order_acquire);
    const std::size_t step = chainStep++;
    if (step < later) {
        return installedLater[later - 1 - step].load(std::memory_order_relaxed)(exception);
    }
    if (step == later && displacedAtInstall) {
        return displacedAtInstall(exception);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* exception) {
    const DWORD self = GetCurrentThreadId();
    if (self == writerThreadId) {
        // The report writer itself failed: the crashed thread goes on without it.
        SetEvent(textWritten);
        SetEvent(dumpWritten);
        Sleep(INFINITE);
    }
    if (handlingThread.load(std::memory_order_acquire) == self) {
        return passOn(exception);
    }
    // Another thread's crash is being reported; the game ends with it.
    for (DWORD idle = 0; !handlingThread.compare_exchange_strong(idle, self); idle = 0) {
        Sleep(100);
    }
    chainStep = 0;
    report(exception);
    const LONG result = passOn(exception);
    // Reached only when the game lives on (a later filter let execution continue): its next
    // crash gets a report of its own.
    handlingThread.store(0, std::memory_order_release);
    return result;
}

// Runs first for every exception, handled or not, in any thread. Ours takes the top place back
// from any filter installed since, and chains to that filter after writing the report: so the
// report is written even when the game or a plug-in installs a filter of its own later, and
// theirs still runs.
LONG CALLBACK keepFilterOnTop(EXCEPTION_POINTERS*) {
    if (reasserting.test_and_set(std::memory_order_acquire)) {
        return EXCEPTION_CONTINUE_SEARCH;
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
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

void install(bool vsyncSwitched) noexcept {
    if (installed.exchange(true)) {
        return;
    }
    guarded("Crash report preparation", [&] {
        gameBase = reinterpret_cast<std::uint64_t>(getBaseOffset());
        for (const host::StartupWrite& write : host::startupWrites) {
            if (host::madeAtStartup(write, vsyncSwitched)) {
                loaderWrites[loaderWriteCount++] = write;
            }
        }
        // Shared in every way: the game and its players may still move or delete the folder.
        folder = CreateFileW(L".", FILE_ADD_FILE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        createInFolder = reinterpret_cast<decltype(&NtCreateFile)>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtCreateFile")));
        {
            const std::lock_guard lock(tableWriters);
            captureModules();
        }
        log::keepRecentLines(recentLines);
        startRecording();

        crashSignal = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        textWritten = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        dumpWritten = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        DWORD threadId = 0;
        HANDLE writer = crashSignal && textWritten && dumpWritten
                            ? CreateThread(nullptr, 0, &reportWriter, nullptr, 0, &threadId)
                            : nullptr;
        if (writer) {
            writerThreadId = threadId;
            CloseHandle(writer);
        }

        displacedAtInstall = SetUnhandledExceptionFilter(&onUnhandledException);
        AddVectoredExceptionHandler(0, &keepFilterOnTop);
    });
}

void notePlugin(const void* library, std::string_view file, const PluginInfo& info) noexcept {
    plugins.add(reinterpret_cast<std::uint64_t>(library), info.name, file, info.major, info.minor, info.patch);
    if (!installed.load()) {
        return;
    }
    guarded("Crash report preparation", [&] {
        const std::lock_guard lock(tableWriters);
        // The plug-in, and whatever libraries it brought along.
        captureModules();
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
            const std::lock_guard lock(tableWriters);
            source = sourceOf(module);
        }
        if (const auto write = imageWrite(offset, size, 0, source, kind)) {
            appendRecorded(std::span(&*write, 1));
        }
    });
}

} // namespace hxza::crash
