#pragma once
// One flag or one cell of a named store, as the ModLoader script functions reach them. A script's
// bit or index comes unchecked from the script, so it is compared with the record's size before
// it is used: out of range, a write changes nothing and a read gives 0. Kept apart from the
// natives, which need the loader object, so that it builds and is tested natively as well.

#include <HXZAModLoader/ModLoader.h>

#include <bit>
#include <cstdint>

namespace hxza::scripting {

inline constexpr std::uint32_t flagCount = sizeof(CustomFlags::flags) * 8;               // 1024
inline constexpr std::uint32_t cellCount = sizeof(CustomWork::cells) / sizeof(std::int32_t); // 256

inline void setFlag(CustomFlags& store, std::uint32_t bit) {
    if (bit < flagCount) {
        store.flags[bit / 32] |= 1u << (bit % 32);
    }
}

inline void clearFlag(CustomFlags& store, std::uint32_t bit) {
    if (bit < flagCount) {
        store.flags[bit / 32] &= ~(1u << (bit % 32));
    }
}

inline bool getFlag(const CustomFlags& store, std::uint32_t bit) {
    return bit < flagCount && (store.flags[bit / 32] >> (bit % 32) & 1u) != 0;
}

// A cell holds whatever was written last, an integer or a float's bits; the record keeps no type.
inline void setCellInt(CustomWork& store, std::uint32_t index, std::int32_t value) {
    if (index < cellCount) {
        store.cells[index] = value;
    }
}

inline void setCellFloat(CustomWork& store, std::uint32_t index, float value) {
    setCellInt(store, index, std::bit_cast<std::int32_t>(value));
}

inline std::int32_t cellInt(const CustomWork& store, std::uint32_t index) {
    return index < cellCount ? store.cells[index] : 0;
}

inline float cellFloat(const CustomWork& store, std::uint32_t index) {
    return index < cellCount ? std::bit_cast<float>(store.cells[index]) : 0.0f;
}

} // namespace hxza::scripting
