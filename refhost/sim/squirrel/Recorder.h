#pragma once
// How the API functions record their calls and learn about forced results (SquirrelRoutines.h).

#include "RegisterBits.h"
#include "RoutineList.h"
#include "SquirrelRecords.h"

#include <cstddef>
#include <cstdint>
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

using refhost::bits;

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
