#pragma once
// How the API functions record their calls and learn about forced results (SquirrelRoutines.h).

#include "RoutineList.h"
#include "SquirrelRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>

namespace refhost::sq::recorder {

enum class Id : std::size_t {
#define REFHOST_SQ_ID(name, offset, arguments) name,
    REFHOST_SQ_FORWARDED_ROUTINES(REFHOST_SQ_ID)
#undef REFHOST_SQ_ID
    foreach,
    count
};

void record(Id id, std::initializer_list<std::uint64_t> arguments, const Object* byValue = nullptr);
bool forced(Id id, std::uint64_t& result);

// An argument as the 64-bit pattern a test compares against.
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

// A forced result converted to the routine's result type.
template <class R>
bool forcedAs(Id id, R& out) {
    std::uint64_t raw;
    if (!forced(id, raw)) {
        return false;
    }
    if constexpr (std::is_pointer_v<R>) {
        out = reinterpret_cast<R>(static_cast<std::uintptr_t>(raw));
    } else if constexpr (std::is_same_v<R, bool>) {
        out = (raw & 1) != 0;
    } else {
        out = static_cast<R>(raw);
    }
    return true;
}

} // namespace refhost::sq::recorder
