// Start-up's warnings about writes over another writer's bytes: who is named, which bytes, when
// it stays silent, and how many a pair of writers may fill the log with.

#include "fixes/WriteConflicts.h"
#include "fixes/WrittenRanges.h"

#include "core/Log.h"

#include "TestSupport.h"

#include <ostream>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace {

using hxza::crash::WriteKind;
using hxza::fixes::WriteConflicts;

// The record of who wrote which bytes against a plain array of each byte's last writer: random
// writes of every length, across the record's inner block ends, some by equal owners side by
// side. What each write takes from earlier owners, and the runs left at the end, must be exactly
// what the array says.
TEST(WrittenRanges, AgreesWithEachBytesLastWriter) {
    constexpr std::uint64_t span = 3000;
    constexpr std::uint64_t at = 0x1000F80; // so that writes cross block and page ends
    std::vector<int> lastWriter(span, -1);
    hxza::fixes::WrittenRanges<int> record;
    using Piece = std::tuple<std::uint64_t, std::uint64_t, int>;
    // Runs of equal writers among `bytes`, as offsets [from, to) with the writer.
    const auto runsOf = [&](std::uint64_t from, std::uint64_t to) {
        std::vector<Piece> runs;
        for (std::uint64_t i = from; i < to; ++i) {
            if (lastWriter[i] < 0) {
                continue;
            }
            if (!runs.empty() && std::get<1>(runs.back()) == at + i && std::get<2>(runs.back()) == lastWriter[i]) {
                std::get<1>(runs.back()) = at + i + 1;
            } else {
                runs.emplace_back(at + i, at + i + 1, lastWriter[i]);
            }
        }
        return runs;
    };
    std::uint64_t seed = 12345;
    const auto next = [&](std::uint64_t bound) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (seed >> 33) % bound;
    };
    for (int write = 0; write < 2000; ++write) {
        const std::uint64_t size = next(8) == 0 ? 1 + next(700) : 1 + next(12);
        const std::uint64_t first = next(span - size);
        const int owner = next(4) == 0 ? 7 : write; // owner 7 writes often, next to itself
        std::vector<Piece> taken;
        record.write(at + first, at + first + size, owner,
                     [&](std::uint64_t from, std::uint64_t to, int earlier) { taken.emplace_back(from, to, earlier); });
        ASSERT_EQ(taken, runsOf(first, first + size)) << "write " << write;
        std::fill(lastWriter.begin() + static_cast<std::ptrdiff_t>(first),
                  lastWriter.begin() + static_cast<std::ptrdiff_t>(first + size), owner);
    }
    std::vector<Piece> runs;
    record.forEach([&](std::uint64_t from, std::uint64_t to, int owner) { runs.emplace_back(from, to, owner); });
    EXPECT_EQ(runs, runsOf(0, span));
    record.clear();
    runs.clear();
    record.forEach([&](std::uint64_t from, std::uint64_t to, int owner) { runs.emplace_back(from, to, owner); });
    EXPECT_TRUE(runs.empty());
    // A cleared record starts afresh: nothing earlier is overwritten.
    std::vector<Piece> taken;
    record.write(at, at + 300, 1, [&](std::uint64_t from, std::uint64_t to, int earlier) { taken.emplace_back(from, to, earlier); });
    EXPECT_TRUE(taken.empty());
    record.forEach([&](std::uint64_t from, std::uint64_t to, int owner) { runs.emplace_back(from, to, owner); });
    EXPECT_EQ(runs, (std::vector<Piece>{{at, at + 300, 1}}));
}

// One write of a row: by a patch file's line, a plug-in's primitive, or (before every other) one
// of the loader's own start-up writes.
struct Step {
    enum Who { Loader, File, Plugin } who;
    const char* name; // the file or plug-in; for the loader, what it writes
    std::uint32_t line;
    WriteKind kind;
    std::uint64_t offset;
    std::uint64_t size;
};

Step loader(const char* what, std::uint64_t offset, std::uint64_t size) {
    return {Step::Loader, what, 0, WriteKind::PatchBytes, offset, size};
}
Step line(const char* file, std::uint32_t number, std::uint64_t offset, std::uint64_t size) {
    return {Step::File, file, number, WriteKind::PatchLine, offset, size};
}
Step plugin(const char* name, WriteKind kind, std::uint64_t offset, std::uint64_t size) {
    return {Step::Plugin, name, 0, kind, offset, size};
}

std::string warning(const std::string& message) {
    return "[ warning] " + message;
}

struct Row {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> log;
    std::size_t found;
};

const Row rows[] = {
    {"TwoFilesNameBothLinesAndTheSharedBytes",
     {line("a.txt", 2, 0x100, 4), line("b.txt", 1, 0x102, 4)},
     {warning("Write conflict at 0x102-0x103: b.txt:1 overwrites a.txt:2 (the later write stays)")},
     1},
    {"LinesOfOneFileOverwriteEachOtherSilently",
     {line("a.txt", 2, 0x100, 4), line("a.txt", 3, 0x101, 1), line("a.txt", 9, 0x100, 8)},
     {},
     0},
    {"APluginsOwnWritesOverwriteEachOtherSilently",
     {plugin("Foo (foo.dll)", WriteKind::PatchBytes, 0x100, 4),
      plugin("Foo (foo.dll)", WriteKind::RedirectJump, 0x100, 12)},
     {},
     0},
    {"AWriteOverTheLoadersOwnNamesWhatItBreaks",
     {loader("jump to frameTimeHook", 0x52B6D0, 12), loader("frame-timing patch", 0x2D0233, 1),
      line("fast.txt", 4, 0x52B6D4, 1), line("fast.txt", 5, 0x2D0230, 8)},
     {warning("Write conflict at 0x52B6D4: fast.txt:4 overwrites the loader's jump to frameTimeHook (the later "
              "write stays)"),
      warning("Write conflict at 0x2D0233: fast.txt:5 overwrites the loader's frame-timing patch (the later write "
              "stays)")},
     2},
    {"APluginOverTwoFilesNamesEachWithItsPrimitive",
     {line("a.txt", 1, 0x200, 2), line("b.txt", 7, 0x204, 1), line("b.txt", 8, 0x300, 1),
      plugin("Foo (foo.dll)", WriteKind::RedirectCall, 0x200, 12)},
     {warning("Write conflict at 0x200-0x201: Foo (foo.dll) with redirectCall overwrites a.txt:1 (the later write "
              "stays)"),
      warning("Write conflict at 0x204: Foo (foo.dll) with redirectCall overwrites b.txt:7 (the later write stays)")},
     2},
    {"TwoPluginsAreNamedEachWithItsPrimitive",
     {plugin("Foo (foo.dll)", WriteKind::PatchBytes, 0x400, 2), plugin("bar.dll", WriteKind::PatchBytes, 0x401, 2)},
     {warning("Write conflict at 0x401: bar.dll with patchBytes overwrites Foo (foo.dll) with patchBytes (the later "
              "write stays)")},
     1},
    {"OnlyTheBytesStillHeldCountAndEachPieceIsNamed",
     {line("a.txt", 1, 0x300, 16), line("b.txt", 1, 0x304, 4), line("c.txt", 1, 0x300, 16),
      line("d.txt", 1, 0x30F, 2)},
     {warning("Write conflict at 0x304-0x307: b.txt:1 overwrites a.txt:1 (the later write stays)"),
      warning("Write conflict at 0x300-0x303: c.txt:1 overwrites a.txt:1 (the later write stays)"),
      warning("Write conflict at 0x304-0x307: c.txt:1 overwrites b.txt:1 (the later write stays)"),
      warning("Write conflict at 0x308-0x30F: c.txt:1 overwrites a.txt:1 (the later write stays)"),
      warning("Write conflict at 0x30F: d.txt:1 overwrites c.txt:1 (the later write stays)")},
     5},
    {"BytesSideBySideAndEmptyWritesAreNoConflict",
     {line("a.txt", 1, 0x500, 4), line("b.txt", 1, 0x504, 4), line("c.txt", 1, 0x4FC, 4),
      line("d.txt", 1, 0x502, 0)},
     {},
     0},
    {"APatchFileAndAPluginOfTheSameNameAreTwoWriters",
     {line("same", 1, 0x600, 1), plugin("same", WriteKind::PatchBytes, 0x600, 1)},
     {warning("Write conflict at 0x600: same with patchBytes overwrites same:1 (the later write stays)")},
     1},
};

// Test names carry the row's name; its bytes would say nothing.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

class WriteConflictsTable : public hxza::test::LogDirTest, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override {
        LogDirTest::SetUp();
        if (!IsSkipped() && !HasFatalFailure()) {
            hxza::log::setup(0);
        }
    }
};

std::vector<std::string> logLines() {
    return hxza::test::splitLines(hxza::test::readFile(hxza::log::fileName));
}

TEST_P(WriteConflictsTable, WarnsOfEveryWriteOverAnotherWritersBytes) {
    const Row& row = GetParam();
    WriteConflicts conflicts;
    for (const Step& step : row.steps) {
        switch (step.who) {
        case Step::Loader:
            conflicts.loaderWrote({step.offset, step.size, step.name});
            break;
        case Step::File:
            conflicts.wrote(conflicts.patchFile(step.name), step.kind, step.line, step.offset, step.size);
            break;
        case Step::Plugin:
            conflicts.wrote(conflicts.plugin(step.name), step.kind, 0, step.offset, step.size);
            break;
        }
    }
    conflicts.logUnlisted();
    EXPECT_EQ(logLines(), row.log);
    EXPECT_EQ(conflicts.found(), row.found);
}

INSTANTIATE_TEST_SUITE_P(Writes, WriteConflictsTable, ::testing::ValuesIn(rows),
                         [](const auto& info) { return std::string(info.param.name); });

class WriteConflictsLog : public WriteConflictsTable {};

// A mod that overrides another line by line must not bury the log: a pair of writers gets its
// first few conflicts listed and one line with the count; every conflict still counts.
TEST_F(WriteConflictsLog, APairOfWritersListsItsFirstConflictsAndCountsTheRest) {
    WriteConflicts conflicts;
    const auto a = conflicts.patchFile("a.txt");
    const auto b = conflicts.patchFile("b.txt");
    const auto foo = conflicts.plugin("Foo (foo.dll)");
    const std::size_t lines = WriteConflicts::listedPerPair + 5;
    for (std::uint32_t i = 0; i < lines; ++i) {
        conflicts.wrote(a, WriteKind::PatchLine, i + 1, 0x1000 + 4 * i, 2);
    }
    for (std::uint32_t i = 0; i < lines; ++i) {
        conflicts.wrote(b, WriteKind::PatchLine, i + 1, 0x1000 + 4 * i, 1);
    }
    conflicts.wrote(foo, WriteKind::PatchBytes, 0, 0x1001, 1); // over a.txt: a pair of its own
    conflicts.logUnlisted();

    const std::vector<std::string> log = logLines();
    ASSERT_EQ(log.size(), WriteConflicts::listedPerPair + 2);
    EXPECT_EQ(log.front(), warning("Write conflict at 0x1000: b.txt:1 overwrites a.txt:1 (the later write stays)"));
    EXPECT_EQ(log[WriteConflicts::listedPerPair - 1],
              warning("Write conflict at 0x101C: b.txt:8 overwrites a.txt:8 (the later write stays)"));
    EXPECT_EQ(log[WriteConflicts::listedPerPair],
              warning("Write conflict at 0x1001: Foo (foo.dll) with patchBytes overwrites a.txt:1 (the later write "
                      "stays)"));
    EXPECT_EQ(log.back(), warning("Write conflicts of b.txt over a.txt: 13 in all, the first 8 listed above"));
    EXPECT_EQ(conflicts.found(), lines + 1);
}

// Once start-up is over the record goes; what is written afterwards meets nothing.
TEST_F(WriteConflictsLog, ForgetFreesTheRecordAndKeepsTheCount) {
    WriteConflicts conflicts;
    const auto a = conflicts.patchFile("a.txt");
    const auto b = conflicts.patchFile("b.txt");
    conflicts.wrote(a, WriteKind::PatchLine, 1, 0x10, 4);
    conflicts.wrote(b, WriteKind::PatchLine, 1, 0x10, 4);
    conflicts.forget();
    conflicts.wrote(a, WriteKind::PatchLine, 2, 0x10, 4);
    EXPECT_EQ(conflicts.found(), 1u);
    EXPECT_EQ(logLines().size(), 1u);
}

} // namespace
