// The flags and cells that the ModLoader script functions reach with a script's own bit or index.
// Each record lives on the heap at exactly its size, so AddressSanitizer stops the test at the
// first byte read or written past its end.

#include "scripting/StoreAccess.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using namespace hxza::scripting;

constexpr std::int32_t cellValue = -0x12345678;

// What a script reads back at `index` after writing there: the flag, and the cell's integer.
struct IndexRow {
    std::uint32_t index;
    bool flag;
    std::int32_t cell;
};

const IndexRow indexRows[] = {
    {0, true, cellValue},
    {31, true, cellValue},
    {32, true, cellValue},
    {255, true, cellValue},
    {256, true, 0},
    {1023, true, 0},
    {1024, false, 0},
    {0xFFFFFFFF, false, 0},
};

template <class Record>
bool sameBytes(const Record& a, const Record& b) {
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

TEST(StoreAccess, IndexesPastTheRecordAreIgnoredAndReadAsZero) {
    for (const IndexRow& row : indexRows) {
        SCOPED_TRACE(::testing::Message() << "index " << row.index);
        const bool flagInRange = row.flag;
        const bool cellInRange = row.cell != 0;

        // Flag n is bit n % 32 of word n / 32; nothing else changes.
        const auto flags = std::make_unique<CustomFlags>();
        CustomFlags expectedFlags{};
        if (flagInRange) {
            expectedFlags.flags[row.index / 32] = 1u << (row.index % 32);
        }
        setFlag(*flags, row.index);
        EXPECT_TRUE(sameBytes(*flags, expectedFlags));
        EXPECT_EQ(getFlag(*flags, row.index), row.flag);
        clearFlag(*flags, row.index);
        EXPECT_TRUE(sameBytes(*flags, CustomFlags{}));
        // Out of range, a record of all ones still reads false.
        std::memset(flags.get(), 0xFF, sizeof(CustomFlags));
        EXPECT_EQ(getFlag(*flags, row.index), row.flag);

        // One cell, as an integer and as a float; nothing else changes.
        const auto work = std::make_unique<CustomWork>();
        CustomWork expectedWork{};
        if (cellInRange) {
            expectedWork.cells[row.index] = cellValue;
        }
        setCellInt(*work, row.index, cellValue);
        EXPECT_TRUE(sameBytes(*work, expectedWork));
        EXPECT_EQ(cellInt(*work, row.index), row.cell);
        EXPECT_EQ(std::bit_cast<std::int32_t>(cellFloat(*work, row.index)), row.cell);
        setCellFloat(*work, row.index, 1.5f);
        EXPECT_EQ(cellFloat(*work, row.index), cellInRange ? 1.5f : 0.0f);
        EXPECT_EQ(cellInt(*work, row.index), cellInRange ? std::bit_cast<std::int32_t>(1.5f) : 0);
        std::memset(work.get(), 0xFF, sizeof(CustomWork));
        EXPECT_EQ(cellInt(*work, row.index), cellInRange ? -1 : 0);
    }
}

} // namespace
