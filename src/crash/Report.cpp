/*
 * Turns a crash Snapshot into the report's text in a TextBuffer, and also writes the file stem and
 * the minidump's section. formatReport writes the header, then the exception, registers, stack,
 * plug-ins, modules and log lines, in that order. Every code address goes through writePlace,
 * which looks it up in the ModuleTable. Addresses inside the game also get a writeLastWrite line
 * that tells which write last changed the bytes there. A null module table, plug-in list or log
 * leads to "(in no known module)", "(none)" or an empty section instead.
 */
#include "crash/Report.h"

namespace hxza::crash {
namespace {

struct NamedCode {
    std::uint32_t code;
    std::string_view name;
};

// Searched linearly by exceptionName; a code not listed here gets no name, and only its hex value
// is shown.
constexpr NamedCode exceptionNames[] = {
    {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
    {0xC0000006, "EXCEPTION_IN_PAGE_ERROR"},
    {0xC0000008, "EXCEPTION_INVALID_HANDLE"},
    {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "EXCEPTION_INVALID_DISPOSITION"},
    {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091, "EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092, "EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093, "EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "EXCEPTION_INT_OVERFLOW"},
    {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
    {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
    {0xC0000374, "STATUS_HEAP_CORRUPTION"},
    {0xC0000409, "STATUS_STACK_BUFFER_OVERRUN"},
    {0x40000015, "STATUS_FATAL_APP_EXIT"},
    {0xC0000417, "STATUS_INVALID_CRUNTIME_PARAMETER"},
    {0x80000001, "EXCEPTION_GUARD_PAGE"},
    {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003, "EXCEPTION_BREAKPOINT"},
    {0x80000004, "EXCEPTION_SINGLE_STEP"},
    {0xE06D7363, "C++ exception (MSVC), not caught"},
    {0x20474343, "C++ exception (GCC), not caught"},
};

constexpr std::uint32_t accessViolation = 0xC0000005;
constexpr std::uint32_t inPageError = 0xC0000006;

// A 64-bit address is printed with 16 hex digits.
constexpr std::size_t addressDigits = 16;
// Values line up after the labels: "Exception" takes 9 characters, so padding to 11 leaves two
// spaces before the code.
constexpr std::size_t labelColumn = 11;

// Other returns an empty view, so ordinary system modules get no tag at all.
std::string_view roleTag(ModuleRole role) {
    switch (role) {
    case ModuleRole::Game:
        return "  [game]";
    case ModuleRole::Loader:
        return "  [loader]";
    case ModuleRole::Plugin:
        return "  [plug-in]";
    case ModuleRole::Other:
        break;
    }
    return {};
}

// "<module>+0x<offset>  [role]", or a note that no known module holds the address. For the game
// the offset is the host offset, the number patch files use.
void writePlace(TextBuffer& out, const ModuleTable* modules, std::uint64_t address) {
    const Module* module = modules ? modules->find(address) : nullptr;
    if (!module) {
        out << "(in no known module)";
        return;
    }
    // The offset is taken from the module's base: with a base of 0x140000000, the address
    // 0x140001234 is written as the module's name followed by +0x1234.
    out << module->name.view() << '+' << Hex{address - module->base}
        << roleTag(module->role.load(std::memory_order_relaxed));
}

void writeRange(TextBuffer& out, const LastWrite& write) {
    out << Hex{write.first};
    // A write of one byte shows a single address; a wider write shows its first and last addresses
    // joined by a dash.
    if (write.last != write.first) {
        out << '-' << Hex{write.last};
    }
}

std::string_view writeKindText(WriteKind kind) {
    switch (kind) {
    case WriteKind::PatchBytes:
        return "patchBytes";
    case WriteKind::RedirectCall:
        return "redirectCall";
    case WriteKind::RedirectJump:
        return "redirectJump";
    // PatchLine falls through to "patch file", although writeLastWrite formats patch-file lines on
    // its own path.
    case WriteKind::PatchLine:
        break;
    }
    return "patch file";
}

// Who wrote the game's bytes at (or just before) an address, on a line of its own.
void writeLastWrite(TextBuffer& out, const LastWrite& write, std::size_t indent) {
    out.padTo(indent);
    // No recorded write at or before the bytes: the wording depends on whether a write dropped
    // from the full record could have covered them.
    if (write.place == LastWrite::Place::None) {
        out << (write.droppedMayCover
                    ? "the game's own bytes, unless a write the loader's record had no room for changed them\n"
                    : "the game's own bytes: no patch file, plug-in or loader patch wrote at or just before them\n");
        return;
    }
    out << (write.place == LastWrite::Place::At ? "bytes written by " : "bytes just before written by ");
    // A writer past the record's names is said to be one: an earlier writer named in its place
    // would send the player to the wrong mod.
    const std::string_view by = write.unnamed ? std::string_view("a writer not recorded by name") : write.by;
    // Three forms: the loader's own patch, a patch-file line (file:line), or a plug-in's call to
    // one of the primitives.
    if (write.byLoader) {
        out << "the loader's " << by << " (";
    } else if (write.kind == WriteKind::PatchLine) {
        // With no file name to put before the colon, the line number is spelled out after the
        // placeholder.
        if (write.unnamed) {
            out << by << ", line " << Dec{write.line} << " (patch file, ";
        } else {
            out << by << ':' << Dec{write.line} << " (patch file, ";
        }
    } else {
        out << by << " (plug-in's " << writeKindText(write.kind) << ", ";
    }
    writeRange(out, write);
    out << ")";
    if (write.droppedMayCover) {
        out << "; a later write the loader's record had no room for may have changed them";
    }
    out << '\n';
}

// Only addresses inside the game module get a last-write line, because writes are recorded into
// the game only.
bool inGame(const ModuleTable* modules, std::uint64_t address) {
    const Module* module = modules ? modules->find(address) : nullptr;
    return module && module->role.load(std::memory_order_relaxed) == ModuleRole::Game;
}

void writeException(TextBuffer& out, const Snapshot& crash) {
    out << "Exception";
    out.padTo(labelColumn) << Hex{crash.code, 8};
    if (const std::string_view name = exceptionName(crash.code); !name.empty()) {
        out << ' ' << name;
    }
    // For these two codes, parameters[0] gives the kind of access (0 read, 8 execute, anything
    // else write) and parameters[1] gives the address. The size check keeps a short parameter list
    // from being read past its end.
    if ((crash.code == accessViolation || crash.code == inPageError) && crash.parameters.size() >= 2) {
        const std::uint64_t how = crash.parameters[0];
        out << ": " << (how == 0 ? "read of" : how == 8 ? "execution at" : "write to") << " address "
            << Hex{crash.parameters[1], addressDigits};
    }
    if (!crash.cause.empty()) {
        out << ": " << crash.cause;
    }
    out << '\n';
    out << "Address";
    out.padTo(labelColumn) << Hex{crash.address, addressDigits} << "  ";
    writePlace(out, crash.modules, crash.address);
    out << '\n';
    // Only here does the report say whether a write changed the bytes at the faulting address.
    if (inGame(crash.modules, crash.address)) {
        writeLastWrite(out, crash.addressWrite, labelColumn);
    }
}

void writeRegisters(TextBuffer& out, const Snapshot& crash) {
    out << "\nRegisters\n";
    for (const Register& reg : crash.registers) {
        out << "  " << reg.name;
        out.padTo(9) << Hex{reg.value, addressDigits};
        // A register is given a place only when its value falls inside a known module; plain data
        // values stay bare.
        if (crash.modules && crash.modules->find(reg.value)) {
            out << "  ";
            writePlace(out, crash.modules, reg.value);
        }
        out << '\n';
    }
}

void writeFrames(TextBuffer& out, const Snapshot& crash) {
    // These frames come from the Snapshot as they are; this function only prints them in order,
    // with their index.
    out << "\nCall stack (probable, innermost first; unwound with the modules' unwind data)\n";
    for (std::size_t i = 0; i < crash.unwound.size(); ++i) {
        const Frame& frame = crash.unwound[i];
        out << "  #" << Dec{i};
        out.padTo(7) << Hex{frame.address, addressDigits} << "  ";
        writePlace(out, crash.modules, frame.address);
        out << '\n';
        if (inGame(crash.modules, frame.address)) {
            writeLastWrite(out, frame.write, 7);
        }
    }
    out << "\nReturn addresses found on the stack (probable, innermost first; not in the call stack above)\n";
    if (crash.scanned.empty()) {
        out << "  (none)\n";
    }
    for (const Frame& frame : crash.scanned) {
        // The offset from rsp is printed with 4 hex digits, and the address starts at column 14 so
        // that the addresses line up.
        out << "  rsp+" << Hex{frame.stackOffset, 4};
        out.padTo(14) << Hex{frame.address, addressDigits} << "  ";
        writePlace(out, crash.modules, frame.address);
        out << '\n';
        if (inGame(crash.modules, frame.address)) {
            writeLastWrite(out, frame.write, 14);
        }
    }
    // Written once after both lists, because a dropped write can make any of the last-write lines
    // above out of date.
    if (crash.writesNotRecorded != 0) {
        out << "  (" << Dec{crash.writesNotRecorded}
            << " writes into the game found no room in the loader's record: the bytes named above may be"
               " older than the last write)\n";
    }
}

void writePlugins(TextBuffer& out, const Snapshot& crash) {
    out << "\nPlug-ins (in load order)\n";
    const std::size_t count = crash.plugins ? crash.plugins->size() : 0;
    if (count == 0) {
        out << "  (none)\n";
    }
    for (std::size_t i = 0; i < count; ++i) {
        const PluginEntry& plugin = (*crash.plugins)[i];
        // Pairs with the release store in describe: once described is seen, the name and version
        // stored before it can be read.
        if (plugin.described.load(std::memory_order_acquire)) {
            out << "  " << plugin.name.view() << ' ' << Dec{plugin.major} << '.' << Dec{plugin.minor} << '.'
                << Dec{plugin.patch};
        } else {
            out << "  (before getInfo answered)";
        }
        out << "  " << plugin.file.view() << '\n';
    }
}

void writeModules(TextBuffer& out, const Snapshot& crash) {
    out << "\nModules\n";
    const std::size_t count = crash.modules ? crash.modules->size() : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Module& module = (*crash.modules)[i];
        // Places whose module was unloaded are skipped; their ranges may now belong to another
        // module.
        if (!module.loaded.load(std::memory_order_acquire)) {
            continue;
        }
        // The end is inclusive: a base of 0x1000 with a size of 0x200 prints 0x1000-0x11FF.
        out << "  " << Hex{module.base, addressDigits} << '-' << Hex{module.base + module.size - 1, addressDigits}
            << "  " << module.name.view() << roleTag(module.role.load(std::memory_order_relaxed)) << '\n';
    }
}

void writeLog(TextBuffer& out, const Snapshot& crash) {
    out << "\nLast log lines (up to " << Dec{LogRing::lineCount} << ", oldest first)\n";
    // With no log ring, only the heading is written.
    if (crash.log) {
        crash.log->forEach([&](std::string_view line, bool cut) { out << line << (cut ? " [...]\n" : "\n"); });
    }
}

} // namespace

// Returns an empty view for an unknown code; writeException then prints only the hex value.
std::string_view exceptionName(std::uint32_t code) noexcept {
    for (const NamedCode& named : exceptionNames) {
        if (named.code == code) {
            return named.name;
        }
    }
    return {};
}

// The section order is fixed here; the minidump's section is added separately by
// formatDumpSection, once the dump's outcome is known.
void formatReport(const Snapshot& crash, TextBuffer& out) noexcept {
    const LocalTime& t = crash.time;
    out << "HXZAModLoader crash report\n";
    out << "Time";
    out.padTo(labelColumn) << Dec{t.year, 4} << '-' << Dec{t.month, 2} << '-' << Dec{t.day, 2} << ' '
                           << Dec{t.hour, 2} << ':' << Dec{t.minute, 2} << ':' << Dec{t.second, 2}
                           << " (local)\n";
    out << "Thread";
    out.padTo(labelColumn) << Dec{crash.threadId} << " of process " << Dec{crash.processId} << '\n';
    writeException(out, crash);
    writeRegisters(out, crash);
    writeFrames(out, crash);
    writePlugins(out, crash);
    writeModules(out, crash);
    writeLog(out, crash);
}

void formatFileStem(const LocalTime& t, TextBuffer& out) noexcept {
    // Year, month and day are given fixed widths with no separators, then a dash, then hour,
    // minute and second, so the stems sort by time.
    out << "HXZAModLoader-crash-" << Dec{t.year, 4} << Dec{t.month, 2} << Dec{t.day, 2} << '-' << Dec{t.hour, 2}
        << Dec{t.minute, 2} << Dec{t.second, 2};
}

void formatDumpSection(const DumpOutcome& dump, TextBuffer& out) noexcept {
    out << "\nMinidump\n  ";
    // On success, the section holds only the dump's file name.
    if (dump.result == DumpResult::Written) {
        out << dump.file << '\n';
        return;
    }
    out << "not written: ";
    switch (dump.result) {
    case DumpResult::HeapLocked:
    case DumpResult::LoaderLockTaken: {
        // Both cases share one sentence: heap or loader lock, how long the writer waited, and why
        // the minidump needs it.
        const bool heap = dump.result == DumpResult::HeapLocked;
        out << (heap ? "the process heap stayed locked" : "the loader lock stayed taken") << " for "
            << Dec{dump.seconds} << " s (held by the crashed thread, it seems), and writing a minidump "
            << (heap ? "allocates from it" : "takes it");
        break;
    }
    case DumpResult::TooSlow:
        out << "it was not finished after " << Dec{dump.seconds} << " s; the crash went on without it";
        break;
    case DumpResult::HeapCorrupt:
        out << "the process heap is corrupt, and writing a minidump allocates from it";
        break;
    case DumpResult::NoDbghelp:
        out << "dbghelp.dll could not be loaded at start-up (error " << Dec{dump.error} << ')';
        break;
    case DumpResult::NoWriterThread:
        out << "the report writer's thread could not be made at start-up";
        break;
    case DumpResult::WriterBusy:
        out << "the report writer is still held up by an earlier crash";
        break;
    case DumpResult::WriterFailed:
        out << "the report writer crashed while writing it";
        break;
    case DumpResult::NoFile:
        out << "its file could not be made (status " << Hex{dump.error, 8} << ')';
        break;
    case DumpResult::Failed:
        out << "MiniDumpWriteDump failed (error " << Hex{dump.error, 8} << ')';
        break;
    // Already handled above; it is listed so that the switch names every DumpResult.
    case DumpResult::Written:
        break;
    }
    out << '\n';
}

} // namespace hxza::crash
