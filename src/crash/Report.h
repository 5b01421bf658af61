#pragma once
// The crash report's text, made from a snapshot of the crash that the crash handler captured. No
// allocation, no lock, no exception: it runs while the game is crashing.

#include "crash/LogRing.h"
#include "crash/ModuleTable.h"
#include "crash/PluginList.h"
#include "crash/TextBuffer.h"
#include "crash/WriteHistory.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace hxza::crash {

struct LocalTime {
    std::uint16_t year, month, day, hour, minute, second;
};

struct Register {
    std::string_view name;
    std::uint64_t value;
};

// One frame of the call stack: a code address, the faulting one or a return address.
struct Frame {
    std::uint64_t address = 0;
    // For a return address found by scanning the stack: its slot's distance above the crashed
    // thread's stack pointer.
    std::uint64_t stackOffset = 0;
    // Who wrote the game's bytes there (for a return address: the call just before it).
    LastWrite write;
};

struct Snapshot {
    LocalTime time{};
    std::uint32_t processId = 0;
    std::uint32_t threadId = 0;
    std::uint32_t code = 0;
    std::string_view cause;                  // for an ending the loader raised itself: what happened
    std::uint64_t address = 0;               // where the exception happened
    std::span<const std::uint64_t> parameters; // the exception's own parameters
    LastWrite addressWrite;                  // who wrote the game's bytes at the address
    std::span<const Register> registers;
    std::span<const Frame> unwound;          // from the modules' unwind data, innermost first
    std::span<const Frame> scanned;          // return addresses found on the stack, not unwound
    const ModuleTable* modules = nullptr;
    const PluginList* plugins = nullptr;
    const LogRing* log = nullptr;
    std::size_t writesNotRecorded = 0;       // the write history overflowed
};

// The symbolic name of an exception code ("EXCEPTION_ACCESS_VIOLATION"), or empty.
std::string_view exceptionName(std::uint32_t code) noexcept;

// The whole report, lines ending in "\n".
void formatReport(const Snapshot& crash, TextBuffer& out) noexcept;

// The report's file name without its extension, "HXZAModLoader-crash-<YYYYMMDD-HHMMSS>".
void formatFileStem(const LocalTime& time, TextBuffer& out) noexcept;

// What became of the minidump. It is written after the report's text, so its section is added at
// the end of the report once the minidump is there or given up.
enum class DumpResult : std::uint8_t {
    Written,
    HeapLocked,       // the process heap's lock did not come within the probe's time
    LoaderLockTaken,  // the loader lock did not come within the probe's time
    TooSlow,          // not finished within the minidump's time
    HeapCorrupt,      // the crash is a corrupt heap, which writing a minidump would use
    NoDbghelp,        // dbghelp.dll or its MiniDumpWriteDump could not be loaded at start-up
    NoWriterThread,   // the report writer's thread could not be made at start-up
    WriterBusy,       // the report writer is still held up by an earlier crash
    WriterFailed,     // the report writer crashed while writing it
    NoFile,           // the file could not be made (`error`: the NTSTATUS)
    Failed,           // MiniDumpWriteDump failed (`error`: its error code)
};

struct DumpOutcome {
    DumpResult result = DumpResult::Written;
    std::string_view file;    // the minidump's file name, when written
    std::uint32_t error = 0;  // NoDbghelp, NoFile, Failed
    std::uint32_t seconds = 0; // HeapLocked, LoaderLockTaken, TooSlow: how long it was waited for
};

// The report's last section: "\nMinidump\n" and the file's name or why there is none.
void formatDumpSection(const DumpOutcome& dump, TextBuffer& out) noexcept;

} // namespace hxza::crash
