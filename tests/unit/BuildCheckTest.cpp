// The build check on a program laid out as the test says: its image size, the start-up slot's
// content and the protection of each range. Every row changes one thing of a program that passes.

#include "host/BuildCheck.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using hxza::host::BuildMismatch;
using hxza::host::HostOffset;
using Kind = BuildMismatch::Kind;

// Access bits combine by OR, and a check passes a byte only when every bit it asks for is set
// there.
enum Access : unsigned { none = 0, read = 1, write = 2, execute = 4 };

// A half-open range of host offsets, from begin up to but not including end, with one set of
// access bits.
struct Range {
    HostOffset begin;
    HostOffset end;
    unsigned access;
};

// A program as the check sees it. Later ranges override earlier ones.
struct FakeProgram {
    // Offsets are relative to this base; slotValue holds absolute addresses, so a slot pointing at
    // offset 0x1000 holds baseAddress + 0x1000.
    static constexpr std::uint64_t baseAddress = 0x140000000;

    // By default the image ends exactly at usedEnd(), which is lastPlace + 256 (see the test
    // below), the smallest size both checks pass.
    std::uint64_t size = hxza::host::build::usedEnd();
    // Lands in the first range, which is read and execute, so the default slot passes.
    std::uint64_t slotValue = baseAddress + 0x1000; // code
    // The defaults cover offsets 0 to 0x2000000; rows push small ranges after these to change a
    // few bytes.
    std::vector<Range> ranges{
        {0, 0x8BF000, read | execute},          // code: every routine and site
        {0x8BF000, 0x8C0000, read},             // read-only data
        {0x8C0000, 0x2000000, read | write},    // data, the start-up slot among it
    };

    // Scans all ranges and keeps the last one that covers the offset, so a pushed range wins; an
    // offset no range covers gets none. Example: after pushing {0x52B6D0, 0x52B6D1, read | write},
    // offset 0x52B6D0 gives read | write and no execute.
    unsigned accessAt(HostOffset offset) const {
        unsigned access = none;
        for (const Range& range : ranges) {
            if (range.begin <= offset && offset < range.end) {
                access = range.access;
            }
        }
        return access;
    }
    // Checks byte by byte, so one byte lacking a wanted bit fails the whole span; a span of 0
    // bytes passes.
    bool every(HostOffset offset, std::uint64_t bytes, unsigned wanted) const {
        for (HostOffset at = offset; at < offset + bytes; ++at) {
            if ((accessAt(at) & wanted) != wanted) {
                return false;
            }
        }
        return true;
    }

    // The check's view of memory.
    std::uint64_t base() const { return baseAddress; }
    std::uint64_t imageSize() const { return size; }
    // Fails when any of the 8 bytes is unreadable; a readable start-up slot yields slotValue, and
    // any other readable pointer reads as 0.
    bool readPointer(HostOffset offset, std::uint64_t& value) const {
        if (!every(offset, 8, read)) {
            return false;
        }
        value = offset == hxza::host::startupFunctionSlot ? slotValue : 0;
        return true;
    }
    // Both go through every(), so a single pushed byte inside a site or global makes the whole
    // span fail.
    bool executable(HostOffset offset, std::uint64_t bytes) const { return every(offset, bytes, execute); }
    bool writable(HostOffset offset, std::uint64_t bytes) const { return every(offset, bytes, write); }
};

// When kind is None, only the kind is compared; otherwise place and found must match as well.
struct Expected {
    Kind kind;
    HostOffset place = 0; // the place named
    std::uint64_t found = 0;
};

// change is applied to a fresh default program; atLoad and atStart are what each of the two checks
// must report for it.
struct Row {
    const char* name;
    void (*change)(FakeProgram&);
    Expected atLoad;
    Expected atStart;
};

// The image must reach lastPlace + 256, the end of this table.
constexpr HostOffset lastPlace = 0xF229C0;             // the archive name table, 256 bytes
// Lies in the default read and write data range, so it is readable unless a row changes that.
constexpr HostOffset slot = 0x8C09D0;
constexpr std::uint64_t base = FakeProgram::baseAddress;

// The first row changes nothing and must pass both checks; every later row differs from it in one
// way.
const Row rows[] = {
    {"the game build", [](FakeProgram&) {}, {Kind::None}, {Kind::None}},
    // The image must reach past the last byte the loader uses; the highest place is named.
    {"image one byte short", [](FakeProgram& p) { p.size = lastPlace + 256 - 1; },
     {Kind::ImageTooSmall, lastPlace, lastPlace + 256 - 1}, {Kind::ImageTooSmall, lastPlace, lastPlace + 256 - 1}},
    {"small launcher", [](FakeProgram& p) { p.size = 0x45000; }, {Kind::ImageTooSmall, lastPlace, 0x45000},
     {Kind::ImageTooSmall, lastPlace, 0x45000}},
    {"image ends before the slot", [](FakeProgram& p) { p.size = slot; }, {Kind::ImageTooSmall, lastPlace, slot},
     {Kind::ImageTooSmall, lastPlace, slot}},
    // The start-up slot must lead into the image's code; once the game runs, it holds the loader.
    {"slot null", [](FakeProgram& p) { p.slotValue = 0; }, {Kind::StartupSlotNotCode, slot, 0}, {Kind::None}},
    {"slot into data", [](FakeProgram& p) { p.slotValue = base + 0x8C1000; },
     {Kind::StartupSlotNotCode, slot, base + 0x8C1000}, {Kind::None}},
    {"slot into read-only data", [](FakeProgram& p) { p.slotValue = base + 0x8BF008; },
     {Kind::StartupSlotNotCode, slot, base + 0x8BF008}, {Kind::None}},
    {"slot just before the image", [](FakeProgram& p) { p.slotValue = base - 1; },
     {Kind::StartupSlotNotCode, slot, base - 1}, {Kind::None}},
    {"slot at the image's end", [](FakeProgram& p) {
         // The range pushed past the image is executable, so the pointer is refused only because
         // it lies outside the image; size is still usedEnd(), which the expected found value
         // spells out.
         p.slotValue = base + p.size;
         p.ranges.push_back({p.size, p.size + 0x1000, read | execute});
     },
     {Kind::StartupSlotNotCode, slot, base + hxza::host::build::usedEnd()}, {Kind::None}},
    {"slot at the image's last byte of code", [](FakeProgram& p) {
         // One byte below the image's end, and executable: it passes both checks, so the image's
         // end is excluded and the byte just below it is inside.
         p.slotValue = base + p.size - 1;
         p.ranges.push_back({p.size - 1, p.size, read | write | execute});
     },
     {Kind::None}, {Kind::None}},
    {"slot unreadable", [](FakeProgram& p) { p.ranges.push_back({slot, slot + 8, none}); },
     {Kind::StartupSlotNotCode, slot, 0}, {Kind::None}},
    // Code sites and routines executable, written globals writable, at start.
    {"redirected routine in data", [](FakeProgram& p) { p.ranges.push_back({0x52B6D0, 0x52B6D1, read | write}); },
     {Kind::None}, {Kind::NotExecutable, 0x52B6D0}},
    {"last byte of a redirection site not executable",
     [](FakeProgram& p) { p.ranges.push_back({0x52B6D0 + 11, 0x52B6D0 + 12, read}); }, {Kind::None},
     {Kind::NotExecutable, 0x52B6D0}},
    {"byte after a redirection site not executable",
     [](FakeProgram& p) { p.ranges.push_back({0x52B6D0 + 12, 0x52B6D0 + 13, read}); }, {Kind::None}, {Kind::None}},
    {"fixed patch not executable", [](FakeProgram& p) { p.ranges.push_back({0x582CF4, 0x582CF5, read}); },
     {Kind::None}, {Kind::NotExecutable, 0x582CF1}},
    {"called routine not executable", [](FakeProgram& p) { p.ranges.push_back({0x8344C8, 0x8344C9, read}); },
     {Kind::None}, {Kind::NotExecutable, 0x8344C8}},
    {"Squirrel routine not executable", [](FakeProgram& p) { p.ranges.push_back({0x605D30, 0x605D31, none}); },
     {Kind::None}, {Kind::NotExecutable, 0x605D30}},
    {"written global read-only", [](FakeProgram& p) { p.ranges.push_back({0xBF5F4C, 0xBF5F50, read}); },
     {Kind::None}, {Kind::NotWritable, 0xBF5F4C}},
    {"last archive pointer read-only", [](FakeProgram& p) { p.ranges.push_back({lastPlace + 255, lastPlace + 256, read}); },
     {Kind::None}, {Kind::NotWritable, lastPlace}},
    // Globals the loader only reads need no protection of their own, nor does the slot at start.
    {"read globals read-only", [](FakeProgram& p) {
         // Neither read-only nor no access at these globals makes either check fail.
         p.ranges.push_back({0xF20758, 0xF20760, read});
         p.ranges.push_back({0xC365A8, 0xC365B0, none});
     },
     {Kind::None}, {Kind::None}},
    {"slot read-only", [](FakeProgram& p) { p.ranges.push_back({slot, slot + 8, read}); }, {Kind::None}, {Kind::None}},
};

// Kinds are compared as int so a failure prints a number.
void expectMismatch(const BuildMismatch& actual, const Expected& expected) {
    EXPECT_EQ(static_cast<int>(actual.kind), static_cast<int>(expected.kind));
    if (expected.kind == Kind::None) {
        return;
    }
    // An ASSERT leaves only this function, so the current row still runs its other check and later
    // rows still run.
    ASSERT_NE(actual.place, nullptr);
    // On failure the place's description is printed, to name the place that was reported instead.
    EXPECT_EQ(actual.place->offset, expected.place) << actual.place->what;
    EXPECT_EQ(actual.found, expected.found);
}

// Each row gets a fresh program, so changes never carry over; the nested traces label failures
// with the row and the check.
TEST(BuildCheck, EachFactOfTheBuildAtLoadAndAtStart) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeProgram program;
        row.change(program);
        {
            SCOPED_TRACE("at load");
            expectMismatch(hxza::host::checkBuildAtLoad(program), row.atLoad);
        }
        {
            SCOPED_TRACE("at start");
            expectMismatch(hxza::host::checkBuildAtStart(program), row.atStart);
        }
    }
}

// Every place the Parts give lies below the end the check asks of the image.
TEST(BuildCheck, TheImageMustReachPastTheArchiveNameTable) {
    EXPECT_EQ(hxza::host::build::usedEnd(), lastPlace + 256);
}

// The buffer has one spare byte beyond capacity, filled with '#', which must survive to show
// nothing was written past the capacity. With capacity 0, the length must be 0 and no text is
// read; otherwise the text must end with '\0' at the length returned.
std::string described(const BuildMismatch& mismatch, std::size_t capacity = 1024) {
    std::vector<char> text(capacity + 1, '#');
    const std::size_t length = hxza::host::describeMismatch(mismatch, text.data(), capacity);
    EXPECT_EQ(text[capacity], '#') << "written past the capacity";
    if (capacity == 0) {
        EXPECT_EQ(length, 0u);
        return {};
    }
    EXPECT_EQ(text[length], '\0');
    return std::string(text.data(), length);
}

// Linear search of the build's places; nullptr when none has the offset.
const hxza::host::HostPlace* placeAt(HostOffset offset) {
    for (const hxza::host::HostPlace& place : hxza::host::build::places) {
        if (place.offset == offset) {
            return &place;
        }
    }
    return nullptr;
}

// Every message is start + the failed check + end; a default BuildMismatch is described as empty
// text.
TEST(BuildCheck, TheRefusalSaysWhichCheckFailed) {
    const std::string start = "This program is not the game build HXZAModLoader 0.0.1 was made for (";
    const std::string end = "): nothing was changed, the game runs without mods.";
    const struct {
        BuildMismatch mismatch;
        std::string check;
    } cases[] = {
        {{Kind::ImageTooSmall, placeAt(lastPlace), 0x45000},
         "its image ends at host offset 0x45000, before the archive name table at host offset 0xF229C0"},
        {{Kind::StartupSlotNotCode, placeAt(slot), 0x14000A2A8},
         "the start-up function pointer at host offset 0x8C09D0 holds 0x14000A2A8, which is not an address of its "
         "code"},
        {{Kind::StartupSlotNotCode, placeAt(slot), 0},
         "the start-up function pointer at host offset 0x8C09D0 holds 0x0, which is not an address of its code"},
        {{Kind::NotExecutable, placeAt(0x605D30), 0}, "the sq_call routine at host offset 0x605D30 is not executable code"},
        {{Kind::NotWritable, placeAt(0xBF5F4C), 0}, "the target frame rate at host offset 0xBF5F4C is not writable data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.check);
        EXPECT_EQ(described(c.mismatch), start + c.check + end);
    }
    EXPECT_EQ(described(BuildMismatch{}), "");
}

// Capacity 13 leaves room for 12 characters and the terminator, so the text is "This program";
// capacity 1 holds only the terminator; capacity 0 is checked only inside described().
TEST(BuildCheck, TheRefusalIsCutToItsBuffer) {
    const BuildMismatch mismatch{Kind::NotWritable, placeAt(0xBF5F4C), 0};
    EXPECT_EQ(described(mismatch, 13), "This program");
    EXPECT_EQ(described(mismatch, 1), "");
    described(mismatch, 0);
}

} // namespace
