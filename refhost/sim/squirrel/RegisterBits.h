#pragma once
// A value as the 64-bit register pattern the reference host records and tests compare with.
// Shared by the Squirrel API recorder and the host routine stubs; it lives beside the Squirrel
// model because that library also builds natively, without the rest of the reference host.

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace refhost {

template <class T>
std::uint64_t bits(T value) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<std::uintptr_t>(value);
    } else if constexpr (std::is_same_v<T, float>) {
        std::uint32_t pattern;
        std::memcpy(&pattern, &value, sizeof pattern);
        return pattern;
    } else if constexpr (std::is_signed_v<T>) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(value)); // sign-extended
    } else {
        return static_cast<std::uint64_t>(value);
    }
}

} // namespace refhost
