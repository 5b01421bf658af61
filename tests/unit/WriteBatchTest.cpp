// Patch files written as one batch give the same result as line by line (a batch of one write per
// line, as the patching primitives write): the same bytes, log lines, page protections afterwards
// and crash report record, with a protection change per page instead of two per line. The pages
// are real: protected with mprotect, so a write into a page the batch did not open faults.

#include "host/WriteBatch.h"

#include "core/Log.h"
#include "crash/WriteHistory.h"
#include "fixes/PatchFile.h"

#include "TestSupport.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using hxza::host::MemoryPages;
using hxza::host::WriteBatch;

constexpr int R = PROT_READ;
constexpr int RX = PROT_READ | PROT_EXEC;
constexpr int RW = PROT_READ | PROT_WRITE;

// Pages of our own with the protections asked for, standing in for the host image; the system's
// page protection as VirtualQuery and VirtualProtect would show and change it.
class MappedPages final : public MemoryPages {
public:
    explicit MappedPages(std::vector<int> protections) : protections_(std::move(protections)) {
        size_ = protections_.size() * page_;
        void* memory = mmap(nullptr, size_, RW, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(memory, MAP_FAILED);
        base_ = static_cast<std::uint8_t*>(memory);
        for (std::size_t i = 0; i < size_; ++i) {
            base_[i] = static_cast<std::uint8_t>(i * 7 + 3);
        }
        for (std::size_t i = 0; i < protections_.size(); ++i) {
            EXPECT_EQ(mprotect(base_ + i * page_, page_, protections_[i]), 0);
        }
    }
    ~MappedPages() { munmap(base_, size_); }
    MappedPages(const MappedPages&) = delete;
    MappedPages& operator=(const MappedPages&) = delete;

    std::size_t pageSize() const noexcept override { return page_; }

    std::optional<Run> query(std::uintptr_t address) noexcept override {
        const std::size_t index = pageIndex(address);
        if (index >= protections_.size()) {
            return std::nullopt;
        }
        std::size_t end = index + 1;
        while (end < protections_.size() && protections_[end] == protections_[index]) {
            ++end;
        }
        const int protection = protections_[index];
        return Run{address + (end - index) * page_, reinterpret_cast<std::uintptr_t>(base_),
                   static_cast<std::uint32_t>(protection), (protection & PROT_WRITE) != 0};
    }

    void makeWritable(std::uintptr_t begin, std::size_t size) noexcept override { change(begin, size, RW); }

    void protect(std::uintptr_t begin, std::size_t size, std::uint32_t protection) noexcept override {
        change(begin, size, static_cast<int>(protection));
    }

    std::uint8_t* base() const { return base_; }
    std::vector<std::uint8_t> bytes() const { return {base_, base_ + size_}; }
    const std::vector<int>& protections() const { return protections_; }
    std::size_t changes() const { return changes_; }

private:
    std::size_t pageIndex(std::uintptr_t address) const {
        return (address - reinterpret_cast<std::uintptr_t>(base_)) / page_;
    }

    void change(std::uintptr_t begin, std::size_t size, int protection) {
        ++changes_;
        EXPECT_EQ(begin % page_, 0u) << "a protection change starts inside a page";
        EXPECT_EQ(size % page_, 0u) << "a protection change ends inside a page";
        const std::size_t first = pageIndex(begin);
        const std::size_t last = pageIndex(begin + size);
        ASSERT_LE(last, protections_.size()) << "a protection change past the pages";
        ASSERT_EQ(mprotect(reinterpret_cast<void*>(begin), size, protection), 0);
        std::fill(protections_.begin() + static_cast<std::ptrdiff_t>(first),
                  protections_.begin() + static_cast<std::ptrdiff_t>(last), protection);
    }

    std::size_t page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<int> protections_;
    std::size_t size_ = 0;
    std::uint8_t* base_ = nullptr;
    std::size_t changes_ = 0;
};

// What one application of a patch set left behind.
struct Outcome {
    std::vector<std::uint8_t> bytes;
    std::vector<int> protections;
    std::vector<std::string> log;
    std::vector<std::string> record; // who last wrote each byte, as the crash report would say
    std::size_t changes;             // protection changes
};

struct PatchSet {
    const char* name;
    std::vector<int> pages;
    std::vector<std::pair<const char*, const char*>> files; // name, text
    std::size_t batchedChanges;     // protection changes of the batch: one per page opened and
                                    // one per run of opened pages given back
};

std::size_t pageBytes() {
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

class WriteBatchEquivalence : public hxza::test::LogDirTest {
protected:
    void SetUp() override {
        LogDirTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (pageBytes() != 4096) {
            GTEST_SKIP() << "the patch sets are laid out for 4096-byte pages";
        }
        hxza::log::setup(0);
        hxza::crash::startRecording();
    }

    std::vector<std::string> newLogLines() {
        const std::string content = hxza::test::readFile(hxza::log::fileName);
        const std::string fresh = content.substr(std::min(consumed_, content.size()));
        consumed_ = content.size();
        return hxza::test::splitLines(fresh);
    }

    // Applies the set's files in order, each line through `write`, and gathers what it left.
    template <class Apply>
    Outcome apply(const PatchSet& set, Apply&& applyFile) {
        hxza::crash::loaderHistory().clear();
        MappedPages pages(set.pages);
        applyFile(pages);
        Outcome outcome{pages.bytes(), pages.protections(), newLogLines(), {}, pages.changes()};
        for (std::uint64_t offset = 0; offset < outcome.bytes.size(); ++offset) {
            const hxza::crash::LastWrite write = hxza::crash::loaderHistory().lastWrite(offset, {});
            if (write.place == hxza::crash::LastWrite::Place::At) {
                outcome.record.push_back(std::to_string(offset) + " " + std::string(write.by) + ":" +
                                         std::to_string(write.line));
            }
        }
        return outcome;
    }

    std::size_t consumed_ = 0;
};

const PatchSet patchSets[] = {
    {"OverlappingLinesLaterWins", {RX, RX},
     {{"a.txt", "0x100=01 02 03 04\n0x102=A2 A3 A4\n0x101=B1\n"}, {"b.txt", "0x103=C3\n"}},
     2},
    {"LinesAcrossPageEnds", {RX, RX, R, RW, RX},
     {{"ends.txt", "0xFFE=01 02 03 04\n"      // code into code
                   "0x1FFF=05 06\n"           // code into read-only data
                   "0x2FFE=07 08 09\n"        // read-only data into data
                   "0x3FFF=0A 0B\n"}},        // data into code
     // opened: pages 0-1 in one change, 2, 4; given back: 0-1, 2, 4
     6},
    {"BadLinesBetweenGoodOnes", {RX, RX},
     {{"mixed.txt", "0x10=90\nnot a line\n0x20=9G\n0x1010=91 92\n0x1029000=90\n; fine\n0x30=93\n"}},
     // pages 0 and 1 opened on their own, given back as one run
     3},
    {"ReadOnlyDataPages", {R, R, R},
     {{"data.txt", "0x10=01\n0x2010=02\n0x1010=03\n0x20=04\n"}},
     // three openings, and the three pages given back in one change
     4},
    {"WritableDataIsNeverChanged", {RW, RW},
     {{"data.txt", "0x10=01 02\n0xFFF=03 04\n"}},
     0},
    {"ManyLinesOnOnePage", {RX, R},
     {{"many.txt", "0x0=00\n0x8=01\n0x10=02\n0x18=03\n0x20=04\n0x28=05\n0x30=06\n0x38=07\n0x40=08\n0x48=09\n"},
      {"more.txt", "0x50=0A\n0x58=0B\n"}},
     2},
};

// Test names carry the row's name; its bytes would say nothing.
void PrintTo(const PatchSet& row, std::ostream* os) {
    *os << row.name;
}

class WriteBatchTable : public WriteBatchEquivalence, public ::testing::WithParamInterface<PatchSet> {};

TEST_P(WriteBatchTable, BatchedGivesWhatLineByLineGives) {
    const PatchSet& set = GetParam();
    const auto lineByLine = apply(set, [&](MappedPages& pages) {
        const hxza::fixes::PatchWriter write = [&](const ByteVector& bytes, std::uint64_t offset) {
            WriteBatch one(pages);
            one.write(pages.base() + offset, bytes.data(), bytes.size());
        };
        for (const auto& [name, text] : set.files) {
            std::istringstream lines(text);
            hxza::fixes::applyPatchLines(lines, name, write);
        }
    });
    const auto batched = apply(set, [&](MappedPages& pages) {
        WriteBatch batch(pages);
        const hxza::fixes::PatchWriter write = [&](const ByteVector& bytes, std::uint64_t offset) {
            batch.write(pages.base() + offset, bytes.data(), bytes.size());
        };
        for (const auto& [name, text] : set.files) {
            std::istringstream lines(text);
            hxza::fixes::applyPatchLines(lines, name, write);
        }
    });

    // The bytes every line asked for, later lines last, from a plain copy of the pages.
    MappedPages untouched(set.pages);
    std::vector<std::uint8_t> expected = untouched.bytes();
    std::size_t writingLines = 0;
    for (const auto& [name, text] : set.files) {
        std::istringstream lines(text);
        hxza::fixes::applyPatchLines(lines, name, [&](const ByteVector& bytes, std::uint64_t offset) {
            std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(offset));
            ++writingLines;
        });
    }
    newLogLines();

    EXPECT_EQ(batched.bytes, expected);
    EXPECT_EQ(lineByLine.bytes, expected);
    EXPECT_EQ(batched.protections, set.pages);
    EXPECT_EQ(lineByLine.protections, set.pages);
    EXPECT_EQ(batched.log, lineByLine.log);
    EXPECT_FALSE(batched.log.empty());
    EXPECT_EQ(batched.record, lineByLine.record);
    EXPECT_FALSE(batched.record.empty());
    EXPECT_EQ(batched.changes, set.batchedChanges);
    EXPECT_LE(batched.changes, lineByLine.changes);
}

INSTANTIATE_TEST_SUITE_P(PatchSets, WriteBatchTable, ::testing::ValuesIn(patchSets),
                         [](const auto& info) { return std::string(info.param.name); });

// A batch can be closed and written again: the primitives' contract (protection back before the
// call returns) holds for each batch of one.
TEST(WriteBatch, ClosedBatchGivesEveryPageBackAndCanBeWrittenAgain) {
    if (pageBytes() != 4096) {
        GTEST_SKIP() << "laid out for 4096-byte pages";
    }
    MappedPages pages({RX, R, RW, RX});
    WriteBatch batch(pages);
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    batch.write(pages.base() + 0xFFD, bytes, sizeof bytes); // code into read-only data
    EXPECT_EQ(pages.protections(), (std::vector<int>{RW, RW, RW, RX}));
    batch.close();
    EXPECT_EQ(pages.protections(), (std::vector<int>{RX, R, RW, RX}));
    batch.write(pages.base() + 0x2FFE, bytes, sizeof bytes); // data into code
    EXPECT_EQ(pages.protections(), (std::vector<int>{RX, R, RW, RW}));
    batch.write(pages.base() + 0x3000, bytes, 0);             // nothing: nothing opened
    batch.close();
    EXPECT_EQ(pages.protections(), (std::vector<int>{RX, R, RW, RX}));
    EXPECT_TRUE(std::equal(bytes, bytes + 6, pages.base() + 0xFFD));
    EXPECT_TRUE(std::equal(bytes, bytes + 6, pages.base() + 0x2FFE));
    // Opened: pages 0-1 (one change per protection: 2), page 3; given back: 0, 1, 3.
    EXPECT_EQ(pages.changes(), 6u);
}

} // namespace
