// The platform-free parts of the crash report: its text from a captured snapshot, the record of
// who wrote which host bytes, the last log lines, the module table and the stack heuristics.

#include "core/Log.h"
#include "crash/CallStack.h"
#include "crash/LogRing.h"
#include "crash/ModuleTable.h"
#include "crash/PluginList.h"
#include "crash/Report.h"
#include "crash/TextBuffer.h"
#include "crash/WriteHistory.h"
#include "fixes/PatchFile.h"

#include "TestSupport.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace hxza::crash;
using hxza::host::StartupWrite;

// ---------------------------------------------------------------------------------------------
// TextBuffer

TEST(CrashTextBuffer, NumbersAndPadding) {
    // Each row pairs the text a fresh buffer should hold with a captureless lambda that writes it;
    // such lambdas convert to the plain function pointer in `write`, so the whole table can be a
    // const array.
    struct Row {
        std::string_view expected;
        void (*write)(TextBuffer&);
    };
    // The rows pin the formatting rules. A Hex or Dec width pads with leading zeros (Dec{1, 2}
    // gives "01") but never truncates: Hex{~0ull, 4} still prints all 16 digits. padTo counts
    // columns from the last newline, so "x\nab" padded to 3 gives "ab " and the "x" line is
    // ignored. A target below the current column adds nothing, as "abcdef" padded to 3 shows.
    const Row rows[] = {
        {"0x0", [](TextBuffer& out) { out << Hex{0}; }},
        {"0xC0000005", [](TextBuffer& out) { out << Hex{0xC0000005}; }},
        {"0x00000000000000FF", [](TextBuffer& out) { out << Hex{0xFF, 16}; }},
        {"0xFFFFFFFFFFFFFFFF", [](TextBuffer& out) { out << Hex{~0ull, 4}; }},
        {"0", [](TextBuffer& out) { out << Dec{0}; }},
        {"18446744073709551615", [](TextBuffer& out) { out << Dec{~0ull}; }},
        {"2026-01-07", [](TextBuffer& out) { out << Dec{2026, 4} << '-' << Dec{1, 2} << '-' << Dec{7, 2}; }},
        {"ab   |", [](TextBuffer& out) { out << "ab"; out.padTo(5) << '|'; }},
        {"abcdef|", [](TextBuffer& out) { out << "abcdef"; out.padTo(3) << '|'; }},
        {"x\nab |", [](TextBuffer& out) { out << "x\nab"; out.padTo(3) << '|'; }},
    };
    // Every row gets its own 64-byte buffer, so no row sees another's text, and none is long
    // enough to be cut off, which the cutOff check confirms.
    for (const Row& row : rows) {
        char storage[64];
        TextBuffer out(storage, sizeof storage);
        row.write(out);
        EXPECT_EQ(out.text(), row.expected);
        EXPECT_FALSE(out.cutOff());
    }
}

TEST(CrashTextBuffer, WhatDoesNotFitIsCutOffAndNothingIsWrittenPastTheStorage) {
    // Twelve bytes are filled with '#', but the buffer is told it has only 8. The last four act as
    // a guard that shows whether anything was written past the stated capacity.
    std::array<char, 12> storage;
    storage.fill('#');
    TextBuffer out(storage.data(), 8);
    // "abcdef" uses 6 of the 8 bytes. Hex{0xABCDEF} would add the 8 characters "0xABCDEF", but
    // only its first two fit, so the text ends in "0x" and the buffer is marked cut off.
    out << "abcdef" << Hex{0xABCDEF};
    // Once the buffer is full, padding adds nothing and must not reach the guard bytes either.
    out.padTo(40);
    EXPECT_EQ(out.text(), "abcdef0x");
    EXPECT_TRUE(out.cutOff());
    EXPECT_EQ(std::string_view(storage.data() + 8, 4), "####");
    // clear resets both the text and the cut-off flag, so the buffer can be reused for a new
    // report.
    out.clear();
    out << "ok";
    EXPECT_EQ(out.text(), "ok");
    EXPECT_FALSE(out.cutOff());
}

// ---------------------------------------------------------------------------------------------
// LogRing

std::vector<std::string> ringLines(const LogRing& ring) {
    std::vector<std::string> lines;
    // forEach hands each kept line and whether it was truncated. Appending "[cut]" puts both facts
    // into one string, so a single vector comparison checks them together.
    ring.forEach([&](std::string_view text, bool cut) { lines.push_back(std::string(text) + (cut ? "[cut]" : "")); });
    return lines;
}

// When the ring holds fewer lines than its capacity, it returns only what was pushed, oldest
// first. Lines pushed with a trailing "\r\n" come back without it, so the ring strips line endings
// before storing.
TEST(CrashLogRing, KeepsTheLastFiftyLinesOldestFirst) {
    LogRing ring;
    EXPECT_TRUE(ringLines(ring).empty());
    for (int i = 0; i < 3; ++i) {
        ring.push("line " + std::to_string(i));
    }
    EXPECT_EQ(ringLines(ring), (std::vector<std::string>{"line 0", "line 1", "line 2"}));
    for (int i = 3; i < 123; ++i) {
        ring.push("line " + std::to_string(i) + "\r\n");
    }
    const std::vector<std::string> lines = ringLines(ring);
    ASSERT_EQ(lines.size(), LogRing::lineCount);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], "line " + std::to_string(123 - LogRing::lineCount + i));
    }
}

// A line exactly lineCapacity bytes long is kept whole and is not marked cut. A longer one keeps
// its first lineCapacity bytes and is marked cut. The "short" line after it shows that truncating
// one entry leaves the next untouched.
TEST(CrashLogRing, ALongLineKeepsItsStartAndIsMarkedCut) {
    LogRing ring;
    const std::string exact(LogRing::lineCapacity, 'a');
    ring.push(exact);
    ring.push(std::string(LogRing::lineCapacity, 'b') + "tail");
    ring.push("short");
    EXPECT_EQ(ringLines(ring),
              (std::vector<std::string>{exact, std::string(LogRing::lineCapacity, 'b') + "[cut]", "short"}));
}

// The ring gets exactly the lines the log file gets, formatted alike; lines below the threshold
// reach neither.
using CrashLogSink = hxza::test::LogDirTest;

TEST_F(CrashLogSink, TheRingGetsTheLogFilesLines) {
    static LogRing ring; // the sink keeps it for the rest of the process
    // A threshold of 2 drops debug messages and passes info and error, as the expected file
    // contents show.
    hxza::log::setup(2);
    // From here on the ring receives each line the log file receives, already formatted with the
    // bracketed, right-aligned level name.
    hxza::log::keepRecentLines(ring);
    HXZA_LOG(debug) << "dropped";
    HXZA_LOG(info) << "first";
    HXZA_LOG(error) << "second";
    // The file is read back so the ring can be compared with what was really written to disk, not
    // with a hand-built copy.
    const auto fileLines = hxza::test::splitLines(hxza::test::readFile(hxza::log::fileName));
    EXPECT_EQ(fileLines, (std::vector<std::string>{"[    info] first", "[   error] second"}));
    EXPECT_EQ(ringLines(ring), fileLines);
}

// ---------------------------------------------------------------------------------------------
// WriteHistory

constexpr StartupWrite loaderWrites[] = {
    {0x52B6D0, 12, "jump to frameTimeHook"},
    {0x2D0233, 1, "frame-timing patch"},
};

WriteRecord patchLine(SourceId source, std::uint32_t line, std::uint32_t offset, std::uint32_t size) {
    return {offset, size, line, source, WriteKind::PatchLine};
}

// Turns a LastWrite into a compact string so a whole lookup result can be compared at once. The
// line number appears only for patch-file lines not made by the loader, because loader start-up
// writes carry their description as the writer name. The range is printed inclusive, first to
// last.
std::string describe(const LastWrite& write) {
    std::ostringstream out;
    switch (write.place) {
    case LastWrite::Place::None:
        return "none";
    case LastWrite::Place::At:
        out << "at ";
        break;
    case LastWrite::Place::JustBefore:
        out << "before ";
        break;
    }
    out << (write.byLoader ? "loader:" : "") << write.by;
    if (write.kind == WriteKind::PatchLine && !write.byLoader) {
        out << ':' << write.line;
    } else if (write.kind == WriteKind::RedirectCall) {
        out << " redirectCall";
    }
    // std::hex prints lowercase digits, so the expected strings here use lowercase hex while the
    // report text uses uppercase.
    out << std::hex << " 0x" << write.first << "-0x" << write.last;
    return out.str();
}

TEST(CrashWriteHistory, LastWriteAtOrJustBeforeAnOffset) {
    WriteHistory history;
    const SourceId a = history.addSource("a.txt");
    const SourceId b = history.addSource("b.txt");
    const SourceId plugin = history.addSource("Foo.dll");
    const WriteRecord writes[] = {
        patchLine(a, 2, 0x1000, 4),                                     // 0x1000-0x1003
        patchLine(a, 3, 0x1002, 2),                                     // over the end of line 2
        patchLine(b, 7, 0x2000, 8),                                     // 0x2000-0x2007
        patchLine(b, 9, 0x2010, 1),                                     // 0x2010
        {0x52B6D4, 1, 0, plugin, WriteKind::PatchBytes},                // inside the loader's jump
        {0x3000, 12, 0, plugin, WriteKind::RedirectCall},               // 0x3000-0x300B
        patchLine(a, 5, 0x4000, 1),                                     // 0x4000, then ...
        patchLine(b, 1, 0x4008, 1),                                     // ... a later one nearer 0x4010
    };
    history.append(writes);
    struct Row {
        std::uint64_t offset;
        std::string_view expected;
    };
    const Row rows[] = {
        // covered: the latest write of the byte wins
        {0x1000, "at a.txt:2 0x1000-0x1003"},
        {0x1002, "at a.txt:3 0x1002-0x1003"},
        {0x1003, "at a.txt:3 0x1002-0x1003"},
        {0x2007, "at b.txt:7 0x2000-0x2007"},
        // a covering write beats one just before, whatever their order
        {0x2010, "at b.txt:9 0x2010-0x2010"},
        // just before: the write ends at most 16 bytes before the offset
        {0x1004, "before a.txt:3 0x1002-0x1003"},
        {0x1013, "before a.txt:3 0x1002-0x1003"},
        {0x1014, "none"},
        {0x2008, "before b.txt:7 0x2000-0x2007"},
        {0x2011, "before b.txt:9 0x2010-0x2010"},
        // among writes just before, the one ending nearest
        {0x4010, "before b.txt:1 0x4008-0x4008"},
        // the loader's own start-up writes, and a recorded write over one of them
        {0x52B6D0, "at loader:jump to frameTimeHook 0x52b6d0-0x52b6db"},
        {0x52B6D4, "at Foo.dll 0x52b6d4-0x52b6d4"},
        {0x52B6DC, "before loader:jump to frameTimeHook 0x52b6d0-0x52b6db"},
        {0x2D0233, "at loader:frame-timing patch 0x2d0233-0x2d0233"},
        // a plug-in's redirection, as a return address after its call rax looks it up
        {0x300B, "at Foo.dll redirectCall 0x3000-0x300b"},
        // nothing near
        {0x0FFF, "none"},
        {0x900000, "none"},
    };
    for (const Row& row : rows) {
        // This overload checks one offset. The loader's start-up writes are passed in separately
        // from the recorded ones, and a recorded write over the same bytes takes precedence over
        // them.
        EXPECT_EQ(describe(history.lastWrite(row.offset, loaderWrites)), row.expected) << std::hex << row.offset;
    }
}

// A crash names the write behind any byte of the faulting instruction, not only its first: a
// patch that rewrites an operand (the displacement of a movss, say) changed the instruction.
TEST(CrashWriteHistory, LastWriteOfAnInstructionsBytes) {
    // Here lastWrite takes an inclusive first-to-last range, and a write covering any byte of it
    // counts as At.
    WriteHistory history;
    const SourceId a = history.addSource("a.txt");
    const SourceId b = history.addSource("b.txt");
    const WriteRecord writes[] = {
        patchLine(a, 1, 0x582CF1, 4), // the displacement of the movss at 0x582CED-0x582CF4
        patchLine(b, 2, 0x1000, 1),   // the first byte of an instruction at 0x1000-0x1007
        patchLine(a, 3, 0x1007, 1),   // its last byte, written later
        patchLine(b, 4, 0x2008, 2),   // after an instruction at 0x2000-0x2007
        patchLine(a, 5, 0x3000, 4),   // ends just before an instruction at 0x3006-0x3009
    };
    history.append(writes);
    struct Row {
        std::uint64_t first;
        std::uint64_t last;
        std::string_view expected;
    };
    // Worked cases. For 0x1000-0x1007, b.txt:2 covers the first byte and the later a.txt:3 covers
    // the last, so a.txt:3 wins. b.txt:4 begins at 0x2008, after the instruction ends at 0x2007,
    // so it is ignored. a.txt:5 ends at 0x3003, three bytes before 0x3006, and counts as just
    // before. Widening the range to start at 0x3003 makes it covering.
    const Row rows[] = {
        // any byte from the first to the last; the latest of several writes
        {0x582CED, 0x582CF4, "at a.txt:1 0x582cf1-0x582cf4"},
        {0x1000, 0x1007, "at a.txt:3 0x1007-0x1007"},
        {0x1000, 0x1003, "at b.txt:2 0x1000-0x1000"},
        // the loader's own write over an operand, when nothing later covers it
        {0x2D0230, 0x2D0236, "at loader:frame-timing patch 0x2d0233-0x2d0233"},
        // a write after the instruction did not change it
        {0x2000, 0x2007, "none"},
        // just before the first byte still counts, as a patch can break the instruction after it
        {0x3006, 0x3009, "before a.txt:5 0x3000-0x3003"},
        {0x3003, 0x3009, "at a.txt:5 0x3000-0x3003"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(describe(history.lastWrite(row.first, row.last, loaderWrites)), row.expected)
            << std::hex << row.first << "-" << row.last;
    }
}

// Writers past the record's names are still recorded, as unnamed ones: the report must say so
// rather than name the writer whose bytes theirs replaced.
TEST(CrashWriteHistory, AWriterPastTheNamesIsRecordedUnnamed) {
    WriteHistory history;
    // Ids are handed out in order from 0, and namesFull stays false while exactly maxSources names
    // are held.
    for (std::size_t i = 0; i < WriteHistory::maxSources; ++i) {
        EXPECT_EQ(history.addSource("p" + std::to_string(i) + ".txt"), i);
    }
    EXPECT_FALSE(history.namesFull());
    // A name past the limit gets the shared unnamedSource id instead of failing, and from then on
    // namesFull reports true.
    const SourceId extra = history.addSource("extra.txt");
    EXPECT_EQ(extra, WriteHistory::unnamedSource);
    EXPECT_TRUE(history.namesFull());
    // Id 1023 is used directly. The loop gave ids in order, so it names p1023.txt.
    const WriteRecord writes[] = {patchLine(1023, 7, 0x1000, 8), patchLine(extra, 9, 0x1004, 1)};
    history.append(writes);

    const LastWrite last = history.lastWrite(0x1000, 0x1007, {});
    EXPECT_EQ(last.place, LastWrite::Place::At);
    EXPECT_TRUE(last.unnamed);
    EXPECT_EQ(last.line, 9u);
    EXPECT_EQ(last.by, "");
    // 0x1000-0x1003 stops short of 0x1004, so the earlier named write is the latest one there.
    const LastWrite named = history.lastWrite(0x1000, 0x1003, {});
    EXPECT_EQ(describe(named), "at p1023.txt:7 0x1000-0x1007");
    EXPECT_FALSE(named.unnamed);
}

// Writes past the record's room are dropped, but where they wrote is kept: a report over those
// bytes says that a later, unrecorded write may have changed them.
TEST(CrashWriteHistory, DroppedWritesMarkTheBytesTheyMayCover) {
    // The constructor argument caps the record at three writes. Later appends are counted in
    // dropped() instead of being stored.
    WriteHistory history(3);
    const SourceId a = history.addSource("a.txt");
    const WriteRecord writes[] = {
        patchLine(a, 1, 0x1000, 4), patchLine(a, 2, 0x2000, 4), patchLine(a, 3, 0x3000, 4),
        patchLine(a, 4, 0x1002, 1), // dropped
        patchLine(a, 5, 0x5000, 2), // dropped
    };
    history.append(writes);
    EXPECT_EQ(history.size(), 3u);
    EXPECT_EQ(history.dropped(), 2u);
    struct Row {
        std::uint64_t offset;
        bool droppedMayCover;
        std::string_view expected;
    };
    // The dropped writes cover 0x1002 and 0x5000-0x5001. droppedMayCover is true for the whole
    // span from 0x1002 to 0x5001, even at 0x4000, which neither touched, and false just outside it
    // at 0x0FFF and 0x5002. The flag says nothing about which write was found: 0x1002 still
    // reports a.txt:1.
    const Row rows[] = {
        {0x1000, false, "at a.txt:1 0x1000-0x1003"},
        {0x1002, true, "at a.txt:1 0x1000-0x1003"},
        {0x3002, true, "at a.txt:3 0x3000-0x3003"}, // inside the dropped writes' span: may be
        {0x4000, true, "none"},
        {0x5001, true, "none"},
        {0x0FFF, false, "none"},
        {0x5002, false, "none"},
    };
    for (const Row& row : rows) {
        const LastWrite write = history.lastWrite(row.offset, {});
        EXPECT_EQ(describe(write), row.expected) << std::hex << row.offset;
        EXPECT_EQ(write.droppedMayCover, row.droppedMayCover) << std::hex << row.offset;
    }
}

// The record keeps 32-bit host offsets, as an image is smaller than 4 GB: a write that ends past
// them is not recorded, and none wraps around to cover low offsets.
TEST(CrashWriteHistory, WritesPastThe32BitOffsetsAreNotRecordedAndNoneWrapsAround) {
    struct Row {
        std::uint64_t offset;
        std::size_t size;
        bool recorded;
    };
    // imageWrite yields no record when the write would end past 0xFFFFFFFF. For example,
    // 0xFFFFFFFC with size 4 ends exactly at 0xFFFFFFFF and is kept, while size 8 would end at
    // 0x100000003 and is refused. The start near 2^64 is refused as well, so a 64-bit wraparound
    // does not get through.
    const Row rows[] = {
        {~0ull - 3, 8, false},     // a plug-in's patchBytes near the end of the address space
        {0x100000000, 1, false},   // past every image
        {0xFFFFFFFC, 8, false},    // starts inside the offsets, ends past them
        {0xFFFFFFFC, 4, true},     // the last four offsets
        {0, 1, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(imageWrite(row.offset, row.size, 0, 0, WriteKind::PatchBytes).has_value(), row.recorded)
            << std::hex << row.offset << "+" << row.size;
    }

    WriteHistory history;
    const SourceId source = history.addSource("Foo.dll");
    // The second record skips imageWrite and spans 0xFFFFFFFE to 0x100000005. Computed in 32 bits,
    // its end would wrap to 0x5 and would wrongly cover offset 2, which the last check rules out.
    const WriteRecord writes[] = {*imageWrite(0xFFFFFFFC, 4, 0, source, WriteKind::PatchBytes),
                                  {0xFFFFFFFE, 8, 0, source, WriteKind::PatchBytes}}; // made by hand
    history.append(writes);
    EXPECT_EQ(describe(history.lastWrite(0xFFFFFFFC, {})), "at Foo.dll 0xfffffffc-0xffffffff");
    EXPECT_EQ(describe(history.lastWrite(0x100000005, {})), "at Foo.dll 0xfffffffe-0x100000005");
    EXPECT_EQ(history.lastWrite(2, {}).place, LastWrite::Place::None);
}

TEST(CrashWriteHistory, ClearForgetsEveryWriteAndName) {
    WriteHistory history;
    // std::span(&write, 1) passes a single record where append expects a span.
    const WriteRecord write = patchLine(history.addSource("a.txt"), 1, 0x1000, 1);
    history.append(std::span(&write, 1));
    history.clear();
    EXPECT_EQ(history.size(), 0u);
    EXPECT_EQ(history.lastWrite(0x1000, {}).place, LastWrite::Place::None);
    // After clear, source ids start again from 0, so the new name b.txt takes the id a.txt had.
    const WriteRecord again = patchLine(history.addSource("b.txt"), 2, 0x1000, 1);
    EXPECT_EQ(again.source, 0u);
    history.append(std::span(&again, 1));
    EXPECT_EQ(describe(history.lastWrite(0x1000, {})), "at b.txt:2 0x1000-0x1000");
}

// Plug-ins write from threads of their own while a crash may read: appends across chunk
// boundaries from several threads all arrive, and a reader meanwhile sees only whole records.
TEST(CrashWriteHistory, AppendsFromSeveralThreadsAllArriveWhileReadersRead) {
    WriteHistory history;
    const SourceId source = history.addSource("x.txt");
    // Each thread appends chunkRecords + 100 records, so the writes run past chunk boundaries
    // while other threads append too. Thread t writes 2-byte records from 0x100000 * (t + 1)
    // upward in steps of 2.
    constexpr std::size_t perThread = WriteHistory::chunkRecords + 100;
    std::vector<std::thread> writers;
    for (std::uint64_t t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (std::size_t i = 0; i < perThread; ++i) {
                const WriteRecord write = patchLine(source, 1, 0x100000 * (t + 1) + i * 2, 2);
                history.append(std::span(&write, 1));
            }
        });
    }
    // The test keeps reading until every append is visible. Offset 0x100001 is the second byte of
    // thread 0's first record, so any answer found must be exactly that record and never a partly
    // written one.
    while (history.size() < 4 * perThread) {
        const LastWrite write = history.lastWrite(0x100001, {});
        if (write.place != LastWrite::Place::None) {
            EXPECT_EQ(describe(write), "at x.txt:1 0x100000-0x100001");
        }
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(history.size(), 4 * perThread);
    EXPECT_EQ(history.dropped(), 0u);
    // Thread 3's base is 0x400000, and its last record starts 2 * (perThread - 1) bytes above it.
    // Asking for that record's second byte checks that the final append is found whole.
    const std::uint64_t last = 0x400000 + 2 * (perThread - 1);
    const LastWrite write = history.lastWrite(last + 1, {});
    EXPECT_EQ(write.place, LastWrite::Place::At);
    EXPECT_EQ(write.first, last);
}

// Patch-file lines are recorded as they are applied, once recording has started: every applied
// line with its number (comments and refused lines count), refused lines not at all, and more
// lines than one batch holds.
TEST(CrashWriteHistory, PatchFileLinesAreRecordedWithTheirLineNumbers) {
    std::string file = "; comment\n0x1000=90 90\nbad line\n0x1002=C3\n";
    for (int i = 0; i < 300; ++i) {
        file += "0x2000=" + std::string(i % 2 ? "90" : "CC") + "\n";
    }
    file += "0x3000=90 9\n";
    const auto apply = [&](std::string_view name) {
        std::istringstream lines(file);
        // The write callback does nothing, so no memory is touched; only the recording made while
        // the lines are applied is under test.
        hxza::fixes::applyPatchLines(lines, name, [](const ByteVector&, std::uint64_t) {});
    };
    apply("before.txt");
    // loaderHistory is the history shared by the whole process. Applying lines before
    // startRecording must leave it empty.
    EXPECT_EQ(loaderHistory().size(), 0u) << "recorded before recording started";

    startRecording();
    apply("mod.txt");
    WriteHistory& history = loaderHistory();
    EXPECT_EQ(history.size(), 302u);
    EXPECT_EQ(describe(history.lastWrite(0x1001, {})), "at mod.txt:2 0x1000-0x1001");
    EXPECT_EQ(describe(history.lastWrite(0x1002, {})), "at mod.txt:4 0x1002-0x1002");
    EXPECT_EQ(describe(history.lastWrite(0x2000, {})), "at mod.txt:304 0x2000-0x2000");
    EXPECT_EQ(describe(history.lastWrite(0x3000, {})), "none") << "a refused line wrote nothing";
}

// ---------------------------------------------------------------------------------------------
// ModuleTable, PluginList

TEST(CrashModuleTable, FindsTheModuleOfAnAddressLaterAddedFirst) {
    // Re-adding a known base and size changes only its role, and only toward Plugin. A different
    // size at Gone.dll's base makes a new entry, which is why the size is 5. find prefers the
    // entry added later: 0x190000010 lies in both ranges and gives Reused.dll, while 0x190008010
    // is past Reused's 0x8000 bytes and gives Gone.dll. The 200-character name is cut to
    // nameCapacity.
    ModuleTable table;
    table.add("game.exe", 0x140000000, 0x2000000, ModuleRole::Game);
    table.add("Foo.dll", 0x180000000, 0x10000, ModuleRole::Other);
    table.add("Foo.dll", 0x180000000, 0x10000, ModuleRole::Plugin); // known: takes the role only
    table.add("Foo.dll", 0x180000000, 0x10000, ModuleRole::Other);  // Other never demotes it
    table.add("Gone.dll", 0x190000000, 0x10000, ModuleRole::Other);
    table.add("Reused.dll", 0x190000000, 0x8000, ModuleRole::Other); // the same range, later
    table.add(std::string(200, 'n'), 0x1A0000000, 0x1000, ModuleRole::Other);
    ASSERT_EQ(table.size(), 5u);

    struct Row {
        std::uint64_t address;
        std::string_view name;
    };
    const Row rows[] = {
        {0x140000000, "game.exe"}, {0x141FFFFFF, "game.exe"}, {0x142000000, ""},
        {0x18000FFFF, "Foo.dll"},  {0x190000010, "Reused.dll"}, {0x190008010, "Gone.dll"},
        {0x13FFFFFFF, ""},
    };
    for (const Row& row : rows) {
        const Module* module = table.find(row.address);
        EXPECT_EQ(module ? module->name.view() : "", row.name) << std::hex << row.address;
    }
    // role is read with load(), so it is an atomic value that can change while a crash is reading
    // the table.
    EXPECT_EQ(table.find(0x180000000)->role.load(), ModuleRole::Plugin);
    EXPECT_EQ(table.find(0x1A0000000)->name.view(), std::string(Module::nameCapacity, 'n'));
}

TEST(CrashModuleTable, AnUnloadedModuleIsNoLongerFoundAndAFullTableReusesItsPlace) {
    ModuleTable table;
    table.add("Overlay.dll", 0x180000000, 0x10000, ModuleRole::Other);
    table.add("Driver.dll", 0x190000000, 0x10000, ModuleRole::Other);
    // remove takes a module's base. The removed entry keeps its slot, which is why re-adding
    // Overlay.dll raises size() to 3 instead of reusing the slot.
    table.remove(0x180000000);
    EXPECT_EQ(table.find(0x180000010), nullptr);
    EXPECT_EQ(table.find(0x190000010)->name.view(), "Driver.dll");
    // Loaded again, at the same place: listed again, as a new module.
    table.add("Overlay.dll", 0x180000000, 0x10000, ModuleRole::Other);
    EXPECT_EQ(table.find(0x180000010)->name.view(), "Overlay.dll");
    EXPECT_EQ(table.size(), 3u);

    // Full: the next module takes the place of an unloaded one (Overlay.dll's first); with none
    // left, a module is ignored.
    for (std::uint64_t i = table.size(); i < ModuleTable::capacity; ++i) {
        table.add("m.dll", 0x10000 * (i + 1), 0x1000, ModuleRole::Other);
    }
    const auto nameAt = [&](std::uint64_t address) {
        const Module* module = table.find(address);
        return module ? module->name.view() : "";
    };
    table.add("Late.dll", 0x1B0000000, 0x1000, ModuleRole::Other);
    EXPECT_EQ(nameAt(0x1B0000000), "Late.dll");
    EXPECT_EQ(table[0].name.view(), "Late.dll");
    table.add("NoRoom.dll", 0x1C0000000, 0x1000, ModuleRole::Other);
    EXPECT_EQ(nameAt(0x1C0000000), "");
    table.remove(0x190000000);
    table.add("Later.dll", 0x1C0000000, 0x1000, ModuleRole::Other);
    EXPECT_EQ(nameAt(0x1C0000000), "Later.dll");
    EXPECT_EQ(nameAt(0x190000010), "") << "Driver.dll's place serves Later.dll now";
    EXPECT_EQ(nameAt(0x180000010), "Overlay.dll");
    // Reusing slots never grows the table, so size() stays at capacity.
    EXPECT_EQ(table.size(), ModuleTable::capacity);
}

TEST(CrashModuleTable, ARoleIsGivenToTheLoadedModuleAtABase) {
    ModuleTable table;
    // Old.dll stays in slot 0 as an unloaded entry. Because the table is not full, Foo.dll gets a
    // new slot at the same base instead of reusing it.
    table.add("Old.dll", 0x180000000, 0x10000, ModuleRole::Other);
    table.remove(0x180000000);
    table.add("Foo.dll", 0x180000000, 0x10000, ModuleRole::Other);
    // setRole finds the module loaded at that base, not by slot. It leaves the unloaded Old.dll
    // alone, and a base with no module changes nothing.
    table.setRole(0x180000000, ModuleRole::Plugin);
    table.setRole(0x1A0000000, ModuleRole::Plugin); // no module there: nothing changes
    EXPECT_EQ(table.find(0x180000000)->role.load(), ModuleRole::Plugin);
    EXPECT_EQ(table[0].role.load(), ModuleRole::Other) << "the unloaded one keeps its role";
}

TEST(CrashModuleTable, AFullTableIgnoresMoreModules) {
    ModuleTable table;
    // The first capacity modules fit. When i is capacity, the base is 0x10000 * (capacity + 1),
    // the first module ignored, so find at that address returns null.
    for (std::uint64_t i = 0; i < ModuleTable::capacity + 5; ++i) {
        table.add("m.dll", 0x10000 * (i + 1), 0x1000, ModuleRole::Other);
    }
    EXPECT_EQ(table.size(), ModuleTable::capacity);
    EXPECT_EQ(table.find(0x10000 * (ModuleTable::capacity + 1)), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Call stack heuristics

TEST(CrashCallStack, BytesBeforeAReturnAddressThatEndInACall) {
    // followsCall gets the bytes ending at a return address and reports whether they end with a
    // complete x86-64 call. The accepted forms are E8 with rel32, and FF /2 with a register,
    // [reg], SIB, disp8, disp32, RIP-relative or absolute SIB operand, with or without a REX
    // prefix. The FF /4 jumps, a ret, an unrelated mov and encodings one byte short are all
    // rejected.
    struct Row {
        std::vector<std::uint8_t> before;
        bool call;
        std::string_view what;
    };
    const std::vector<Row> rows = {
        {{0xE8, 0x10, 0x20, 0x30, 0x40}, true, "call rel32"},
        {{0x90, 0x90, 0x90, 0xE8, 0x10, 0x20, 0x30, 0x40}, true, "call rel32 after other code"},
        {{0xFF, 0xD0}, true, "call rax"},
        {{0x41, 0xFF, 0xD3}, true, "call r11"},
        {{0xFF, 0x15, 0x01, 0x02, 0x03, 0x04}, true, "call [rip+disp32]"},
        {{0x48, 0xFF, 0x15, 0x01, 0x02, 0x03, 0x04}, true, "rex.w call [rip+disp32]"},
        {{0xFF, 0x10}, true, "call [rax]"},
        {{0xFF, 0x14, 0x24}, true, "call [rsp]"},
        {{0xFF, 0x50, 0x08}, true, "call [rax+8]"},
        {{0x41, 0xFF, 0x52, 0x10}, true, "call [r10+0x10]"},
        {{0xFF, 0x54, 0x24, 0x08}, true, "call [rsp+8]"},
        {{0xFF, 0x90, 0x00, 0x01, 0x00, 0x00}, true, "call [rax+0x100]"},
        {{0xFF, 0x94, 0x24, 0x00, 0x01, 0x00, 0x00}, true, "call [rsp+0x100]"},
        {{0xFF, 0x14, 0x25, 0x00, 0x10, 0x00, 0x00}, true, "call [abs32]"},
        {{0xFF, 0xE0}, false, "jmp rax"},
        {{0xFF, 0x20}, false, "jmp [rax]"},
        {{0xC3}, false, "ret"},
        {{0x48, 0x8B, 0x04, 0x25, 0x10, 0x00, 0x00, 0x00}, false, "mov rax, [0x10]"},
        {{0xE8, 0x10, 0x20, 0x30}, false, "a call rel32 cut short"},
        {{0xFF, 0x15, 0x01, 0x02, 0x03}, false, "call [rip+disp32] one byte short"},
        {{}, false, "nothing"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(followsCall(row.before), row.call) << row.what;
    }
}

TEST(CrashCallStack, FindsTheUnwindEntryOfAnOffset) {
    // The entries are sorted, non-overlapping half-open ranges from begin up to but not including
    // end. With 0x1080 to 0x1FFF in a gap, 0x1010 belongs to the second entry, not the first, and
    // 0x2004 to none. An offset outside every range gives null, shown here as 0, and so does an
    // empty table.
    const UnwindEntry entries[] = {{0x1000, 0x1010, 1}, {0x1010, 0x1080, 2}, {0x2000, 0x2004, 3}};
    const std::pair<std::uint32_t, std::uint32_t> rows[] = {
        {0x0FFF, 0}, {0x1000, 1}, {0x100F, 1}, {0x1010, 2}, {0x107F, 2},
        {0x1080, 0}, {0x1FFF, 0}, {0x2003, 3}, {0x2004, 0}, {0xFFFFFFFF, 0},
    };
    for (const auto& [offset, info] : rows) {
        const UnwindEntry* entry = findUnwindEntry(entries, offset);
        EXPECT_EQ(entry ? entry->unwindInfo : 0, info) << std::hex << offset;
    }
    EXPECT_EQ(findUnwindEntry({}, 0x1000), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Report text

std::vector<std::string> reportLines(const Snapshot& crash) {
    // One static 64 KiB buffer serves every call and keeps the large array off the stack. A fresh
    // TextBuffer over it starts writing from the beginning each time. The cut-off check makes sure
    // no section under test is missing for lack of room.
    static char storage[64 * 1024];
    TextBuffer out(storage, sizeof storage);
    formatReport(crash, out);
    EXPECT_FALSE(out.cutOff());
    std::vector<std::string> lines;
    // getline splits on '\n' and drops it, so blank lines in the report appear as empty strings
    // and a final newline adds no extra entry.
    std::istringstream in{std::string(out.text())};
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Lines of `lines` from the one equal to `first` on, `count` of them.
std::vector<std::string> section(const std::vector<std::string>& lines, const std::string& first, std::size_t count) {
    const auto at = std::find(lines.begin(), lines.end(), first);
    // A missing heading, or too few lines after it, records a non-fatal failure and returns an
    // empty vector, so a comparison against the expected lines fails plainly.
    if (at == lines.end() || std::size_t(lines.end() - at) < count) {
        ADD_FAILURE() << "no section " << first;
        return {};
    }
    return std::vector<std::string>(at, at + static_cast<std::ptrdiff_t>(count));
}

// The fixture builds a crash snapshot with modules of every role, one described plug-in, two log
// lines, registers and two kinds of frames. Each test changes only the snapshot fields it checks
// before formatting.
class CrashReportText : public ::testing::Test {
protected:
    void SetUp() override {
        modules.add("game.exe", 0x140000000, 0x2000000, ModuleRole::Game);
        modules.add("HXZAModLoader.dll", 0x7FF800000000, 0x100000, ModuleRole::Loader);
        modules.add("Foo.dll", 0x7FF900000000, 0x20000, ModuleRole::Plugin);
        modules.add("KERNEL32.dll", 0x7FFA00000000, 0x80000, ModuleRole::Other);
        plugins.add(0x7FF900000000, "Foo", "Foo.dll", 1, 2, 3);
        log.push("[    info] HXZAModLoader initialized!");
        log.push("[   error] something went wrong");

        // The time fields are year, month, day, hour, minute and second, printed as "2026-01-07
        // 04:05:09".
        crash.time = {2026, 1, 7, 4, 5, 9};
        crash.processId = 32;
        crash.threadId = 36;
        crash.code = 0xC0000005;
        // The faulting address minus the game's base of 0x140000000 is 0x1000100, the image offset
        // that addressWrite's range starts at.
        crash.address = 0x141000100;
        crash.parameters = parameters;
        crash.addressWrite = {LastWrite::Place::At, false, WriteKind::PatchLine, "fault.txt", 3, 0x1000100, 0x1000108};
        crash.registers = registers;
        crash.unwound = unwound;
        crash.scanned = scanned;
        // The snapshot holds the tables by pointer, so the fixture members must stay alive for
        // every formatReport call.
        crash.modules = &modules;
        crash.plugins = &plugins;
        crash.log = &log;
    }

    ModuleTable modules;
    PluginList plugins;
    LogRing log;
    // For an access violation, a first parameter of 0 means a read, and the second is the address
    // the report prints: 0x10.
    const std::uint64_t parameters[2] = {0, 0x10};
    const Register registers[3] = {{"rax", 0}, {"rip", 0x141000100}, {"eflags", 0x10246}};
    // Each frame holds an address, a stack offset used only for scanned frames, and the write
    // found behind its bytes. Frame 1 carries a loader write just before its bytes; the last two
    // carry none.
    const Frame unwound[4] = {
        {0x141000100, 0, {LastWrite::Place::At, false, WriteKind::PatchLine, "fault.txt", 3, 0x1000100, 0x1000108}},
        {0x141000005, 0, {LastWrite::Place::JustBefore, true, WriteKind::PatchLine, "jump to frameTimeHook", 0, 0xFF0, 0xFFB}},
        {0x7FF900001234, 0, {}},
        {0x140001000, 0, {}},
    };
    // The stack offsets 0x28 and 0x1F8 appear as rsp+0x0028 and rsp+0x01F8 in the report.
    const Frame scanned[2] = {
        {0x7FF800004567, 0x28, {}},
        {0x14000200C, 0x1F8, {LastWrite::Place::At, false, WriteKind::RedirectCall, "Foo.dll", 0, 0x2000, 0x200B}},
    };
    Snapshot crash;
};

TEST_F(CrashReportText, HeaderExceptionAndTheWriteBehindTheFaultingBytes) {
    const auto lines = reportLines(crash);
    // The write line sits under the address line with an indent that lines up with the values
    // above it.
    EXPECT_EQ(section(lines, "HXZAModLoader crash report", 6),
              (std::vector<std::string>{
                  "HXZAModLoader crash report",
                  "Time       2026-01-07 04:05:09 (local)",
                  "Thread     36 of process 32",
                  "Exception  0xC0000005 EXCEPTION_ACCESS_VIOLATION: read of address 0x0000000000000010",
                  "Address    0x0000000141000100  game.exe+0x1000100  [game]",
                  "           bytes written by fault.txt:3 (patch file, 0x1000100-0x1000108)",
              }));
}

TEST_F(CrashReportText, ExceptionLineForEachKindOfFault) {
    struct Row {
        std::uint32_t code;
        std::vector<std::uint64_t> parameters;
        std::string_view line;
    };
    // The first parameter picks the verb: 0 for read, 1 for write, 8 for execution. An access
    // violation with no parameters prints only its name. An in-page error reads the same first two
    // parameters and ignores the third. A stack overflow prints no address even when it has
    // parameters, and an unknown code prints only its hex value.
    const std::vector<Row> rows = {
        {0xC0000005, {1, 0x1234}, "Exception  0xC0000005 EXCEPTION_ACCESS_VIOLATION: write to address 0x0000000000001234"},
        {0xC0000005, {8, 0x1234}, "Exception  0xC0000005 EXCEPTION_ACCESS_VIOLATION: execution at address 0x0000000000001234"},
        {0xC0000005, {}, "Exception  0xC0000005 EXCEPTION_ACCESS_VIOLATION"},
        {0xC0000006, {0, 0x50, 0xC000000E}, "Exception  0xC0000006 EXCEPTION_IN_PAGE_ERROR: read of address 0x0000000000000050"},
        {0xC00000FD, {0, 0x50}, "Exception  0xC00000FD EXCEPTION_STACK_OVERFLOW"},
        {0xC0000094, {}, "Exception  0xC0000094 EXCEPTION_INT_DIVIDE_BY_ZERO"},
        {0xE06D7363, {}, "Exception  0xE06D7363 C++ exception (MSVC), not caught"},
        {0x12345678, {}, "Exception  0x12345678"},
    };
    for (const Row& row : rows) {
        crash.code = row.code;
        crash.parameters = row.parameters;
        const auto lines = reportLines(crash);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[3], row.line);
    }
}

TEST_F(CrashReportText, AnAddressOutsideTheGameHasNoWriteLineAndUnknownAddressesSaySo) {
    // An address in a plug-in is named module plus offset, but it gets no write line, so the next
    // line is blank. An address in no module says so instead.
    crash.address = 0x7FF900001234;
    auto lines = reportLines(crash);
    EXPECT_EQ(lines[4], "Address    0x00007FF900001234  Foo.dll+0x1234  [plug-in]");
    EXPECT_EQ(lines[5], "");
    crash.address = 0x10;
    lines = reportLines(crash);
    EXPECT_EQ(lines[4], "Address    0x0000000000000010  (in no known module)");
}

TEST_F(CrashReportText, RegistersPointingIntoModulesAreNamed) {
    // Only values that fall inside a module get a module-plus-offset name; eflags is printed as a
    // bare value.
    EXPECT_EQ(section(reportLines(crash), "Registers", 4),
              (std::vector<std::string>{
                  "Registers",
                  "  rax    0x0000000000000000",
                  "  rip    0x0000000141000100  game.exe+0x1000100  [game]",
                  "  eflags 0x0000000000010246",
              }));
}

TEST_F(CrashReportText, FramesAsModulePlusOffsetWithTheWritesBehindGameFrames) {
    const auto lines = reportLines(crash);
    // Only game frames get a write line. Frame #2 in the plug-in is followed directly by #3. A
    // JustBefore loader write is worded as "bytes just before" and names the loader's description.
    EXPECT_EQ(section(lines, "Call stack (probable, innermost first; unwound with the modules' unwind data)", 7),
              (std::vector<std::string>{
                  "Call stack (probable, innermost first; unwound with the modules' unwind data)",
                  "  #0   0x0000000141000100  game.exe+0x1000100  [game]",
                  "       bytes written by fault.txt:3 (patch file, 0x1000100-0x1000108)",
                  "  #1   0x0000000141000005  game.exe+0x1000005  [game]",
                  "       bytes just before written by the loader's jump to frameTimeHook (0xFF0-0xFFB)",
                  "  #2   0x00007FF900001234  Foo.dll+0x1234  [plug-in]",
                  "  #3   0x0000000140001000  game.exe+0x1000  [game]",
              }));
    // A game frame with no write behind it still gets a line, which states that the game's own
    // bytes are there.
    EXPECT_EQ(section(lines, "  #3   0x0000000140001000  game.exe+0x1000  [game]", 2)[1],
              "       the game's own bytes: no patch file, plug-in or loader patch wrote at or just before them");
    // Scanned frames are listed by their stack offset, and a game frame among them gets the same
    // write line as the unwound ones.
    EXPECT_EQ(section(lines, "Return addresses found on the stack (probable, innermost first; not in the call stack above)", 4),
              (std::vector<std::string>{
                  "Return addresses found on the stack (probable, innermost first; not in the call stack above)",
                  "  rsp+0x0028  0x00007FF800004567  HXZAModLoader.dll+0x4567  [loader]",
                  "  rsp+0x01F8  0x000000014000200C  game.exe+0x200C  [game]",
                  "              bytes written by Foo.dll (plug-in's redirectCall, 0x2000-0x200B)",
              }));
}

TEST_F(CrashReportText, PluginsModulesAndTheLastLogLines) {
    const auto lines = reportLines(crash);
    EXPECT_EQ(section(lines, "Plug-ins (in load order)", 2),
              (std::vector<std::string>{"Plug-ins (in load order)", "  Foo 1.2.3  Foo.dll"}));
    // Module ranges are printed inclusive, from base to base + size - 1, for example 0x140000000 +
    // 0x2000000 - 1 = 0x141FFFFFF. A module with the Other role gets no tag.
    EXPECT_EQ(section(lines, "Modules", 5),
              (std::vector<std::string>{
                  "Modules",
                  "  0x0000000140000000-0x0000000141FFFFFF  game.exe  [game]",
                  "  0x00007FF800000000-0x00007FF8000FFFFF  HXZAModLoader.dll  [loader]",
                  "  0x00007FF900000000-0x00007FF90001FFFF  Foo.dll  [plug-in]",
                  "  0x00007FFA00000000-0x00007FFA0007FFFF  KERNEL32.dll",
              }));
    EXPECT_EQ(section(lines, "Last log lines (up to 50, oldest first)", 3),
              (std::vector<std::string>{
                  "Last log lines (up to 50, oldest first)",
                  "[    info] HXZAModLoader initialized!",
                  "[   error] something went wrong",
              }));
    // The log section comes last in the report.
    EXPECT_EQ(lines.back(), "[   error] something went wrong");
}

// A plug-in is recorded before its getPlugin runs: one that crashes there is listed by its file.
TEST_F(CrashReportText, APluginIsListedByItsFileUntilGetInfoHasAnswered) {
    // A plug-in added with only its base and file is shown with a placeholder until describe fills
    // in its name and version. The entry found by base keeps the file name it was added with.
    plugins.add(0x7FFB00000000, "Late.dll");
    EXPECT_EQ(section(reportLines(crash), "Plug-ins (in load order)", 3),
              (std::vector<std::string>{"Plug-ins (in load order)", "  Foo 1.2.3  Foo.dll",
                                        "  (before getInfo answered)  Late.dll"}));
    plugins.describe(0x7FFB00000000, "Late", 0, 1, 0);
    EXPECT_EQ(section(reportLines(crash), "Plug-ins (in load order)", 3)[2], "  Late 0.1.0  Late.dll");
    EXPECT_EQ(plugins.find(0x7FFB00000000)->file.view(), "Late.dll");
}

TEST_F(CrashReportText, EmptyListsAndAFullWriteRecordAreSaid) {
    // With no scanned frames and no plug-in list, each section says "(none)". A nonzero
    // writesNotRecorded adds a line after the scanned frames that gives the count of writes with
    // no room.
    crash.scanned = {};
    crash.plugins = nullptr;
    crash.writesNotRecorded = 3;
    const auto lines = reportLines(crash);
    EXPECT_EQ(section(lines, "Plug-ins (in load order)", 2)[1], "  (none)");
    const auto scanned =
        section(lines, "Return addresses found on the stack (probable, innermost first; not in the call stack above)", 3);
    ASSERT_EQ(scanned.size(), 3u);
    EXPECT_EQ(scanned[1], "  (none)");
    EXPECT_EQ(scanned[2].rfind("  (3 writes into the game found no room", 0), 0u) << scanned[2];
}

// A writer the record could not name is said to be one, never replaced by an earlier name; bytes
// a dropped write may have changed say so.
TEST_F(CrashReportText, UnnamedAndPossiblyDroppedWritesAreSaid) {
    struct Row {
        LastWrite write;
        std::string_view line;
    };
    // The four variants are an unnamed patch-file writer that keeps its line, an unnamed plug-in
    // write just before, a named write that a dropped write may have changed, and no known write
    // where a dropped one may have.
    LastWrite unnamedLine{LastWrite::Place::At, false, WriteKind::PatchLine, "", 9, 0x1000100, 0x1000108};
    unnamedLine.unnamed = true;
    LastWrite unnamedPlugin{LastWrite::Place::JustBefore, false, WriteKind::PatchBytes, "", 0, 0x10000F0, 0x10000F3};
    unnamedPlugin.unnamed = true;
    LastWrite mayBeLater{LastWrite::Place::At, false, WriteKind::PatchLine, "fault.txt", 3, 0x1000100, 0x1000108};
    mayBeLater.droppedMayCover = true;
    LastWrite noneKnown{};
    noneKnown.droppedMayCover = true;
    const Row rows[] = {
        {unnamedLine, "           bytes written by a writer not recorded by name, line 9 (patch file, 0x1000100-0x1000108)"},
        {unnamedPlugin,
         "           bytes just before written by a writer not recorded by name (plug-in's patchBytes, "
         "0x10000F0-0x10000F3)"},
        {mayBeLater,
         "           bytes written by fault.txt:3 (patch file, 0x1000100-0x1000108); a later write the loader's "
         "record had no room for may have changed them"},
        {noneKnown, "           the game's own bytes, unless a write the loader's record had no room for changed them"},
    };
    for (const Row& row : rows) {
        crash.addressWrite = row.write;
        const auto lines = reportLines(crash);
        // rfind with position 0 matches only at the start, so this finds the first line that
        // begins with "Address".
        const auto address = std::find_if(lines.begin(), lines.end(),
                                          [](const std::string& line) { return line.rfind("Address", 0) == 0; });
        ASSERT_NE(address, lines.end());
        ASSERT_NE(address + 1, lines.end());
        EXPECT_EQ(*(address + 1), row.line);
    }
}

TEST_F(CrashReportText, UnloadedModulesAreNotListedAndAnEndingTheLoaderRaisedSaysWhatHappened) {
    // The removed module drops out of the Modules section, which then has only three entries
    // followed by a blank line. crash.cause is appended to the name of the exit status.
    modules.remove(0x7FFA00000000);
    crash.code = 0x40000015;
    crash.parameters = {};
    crash.cause = "abort() was called";
    const auto lines = reportLines(crash);
    EXPECT_EQ(lines[3], "Exception  0x40000015 STATUS_FATAL_APP_EXIT: abort() was called");
    const auto listed = section(lines, "Modules", 5);
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_EQ(listed[4], "") << "KERNEL32.dll is no longer listed";
}

TEST(CrashReportDump, TheMinidumpSectionNamesTheFileOrSaysWhyThereIsNone) {
    struct Row {
        DumpOutcome dump;
        std::string_view line;
    };
    // The fields are the result, the file name, an error or status code and a number of seconds.
    // The loader error is printed in decimal, while NoFile and Failed codes are printed in hex.
    const Row rows[] = {
        {{DumpResult::Written, "HXZAModLoader-crash-20261207-040509.dmp", 0, 0}, "  HXZAModLoader-crash-20261207-040509.dmp"},
        {{DumpResult::HeapLocked, {}, 0, 3},
         "  not written: the process heap stayed locked for 3 s (held by the crashed thread, it seems), and writing a "
         "minidump allocates from it"},
        {{DumpResult::LoaderLockTaken, {}, 0, 3},
         "  not written: the loader lock stayed taken for 3 s (held by the crashed thread, it seems), and writing a "
         "minidump takes it"},
        {{DumpResult::TooSlow, {}, 0, 120}, "  not written: it was not finished after 120 s; the crash went on without it"},
        {{DumpResult::HeapCorrupt, {}, 0, 0}, "  not written: the process heap is corrupt, and writing a minidump allocates from it"},
        {{DumpResult::NoDbghelp, {}, 126, 0}, "  not written: dbghelp.dll could not be loaded at start-up (error 126)"},
        {{DumpResult::NoWriterThread, {}, 0, 0}, "  not written: the report writer's thread could not be made at start-up"},
        {{DumpResult::WriterBusy, {}, 0, 0}, "  not written: the report writer is still held up by an earlier crash"},
        {{DumpResult::WriterFailed, {}, 0, 0}, "  not written: the report writer crashed while writing it"},
        {{DumpResult::NoFile, {}, 0xC0000022, 0}, "  not written: its file could not be made (status 0xC0000022)"},
        {{DumpResult::Failed, {}, 0x8007001F, 0}, "  not written: MiniDumpWriteDump failed (error 0x8007001F)"},
    };
    for (const Row& row : rows) {
        char storage[512];
        TextBuffer out(storage, sizeof storage);
        formatDumpSection(row.dump, out);
        // Each result yields a blank line, the "Minidump" heading and exactly one line after it.
        EXPECT_EQ(out.text(), "\nMinidump\n" + std::string(row.line) + "\n");
    }
}

TEST_F(CrashReportText, ATooSmallBufferCutsTheReportOff) {
    // A 100-byte buffer is filled to its last byte and then marked cut off, so the partial report
    // uses the whole storage.
    char storage[100];
    TextBuffer out(storage, sizeof storage);
    formatReport(crash, out);
    EXPECT_TRUE(out.cutOff());
    EXPECT_EQ(out.text().size(), sizeof storage);
}

TEST(CrashReportFile, NameFromTheLocalTime) {
    char storage[64];
    TextBuffer out(storage, sizeof storage);
    // The stem joins zero-padded year, month and day, then a dash, then hour, minute and second,
    // so 2026-12-07 04:05:09 gives "20261207-040509".
    formatFileStem({2026, 12, 7, 4, 5, 9}, out);
    EXPECT_EQ(out.text(), "HXZAModLoader-crash-20261207-040509");
}

} // namespace
