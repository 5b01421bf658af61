#pragma once
// Hexadecimal text as patch files write it, shared by the patch file reader and parseByteArray.

#include <HXZAModLoader/Patching.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace hxza::fixes {

// The value of each character as a hexadecimal digit, or -1. A table rather than comparisons:
// digits and letters alternate at random in offsets and byte lists, and every mispredicted
// comparison costs more than the load.
inline constexpr std::array<std::int8_t, 256> hexDigits = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 10; ++i) {
        table['0' + i] = static_cast<std::int8_t>(i);
    }
    for (int i = 0; i < 6; ++i) {
        table['a' + i] = table['A' + i] = static_cast<std::int8_t>(10 + i);
    }
    return table;
}();

constexpr int hexDigit(char c) {
    return hexDigits[static_cast<unsigned char>(c)];
}

// parseByteArray on any run of characters, so a caller need not copy a line's byte list into a
// string of its own first.
HexToStringResult parseByteList(std::string_view text, ByteVector& out);

} // namespace hxza::fixes
