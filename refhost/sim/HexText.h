#pragma once
// Addresses, offsets and sizes in the reference host's messages: "0x" and upper-case hex digits.

#include <cstdint>
#include <cstdio>
#include <string>

namespace refhost {

inline std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

} // namespace refhost
