#pragma once
// Where the host VM's API functions live in the host image, and what the last call of each one
// received. The loader forwards 78 API functions to fixed host offsets and steps iterations
// through the host's iteration primitive; the reference host plants a jump stub at each of those
// offsets into the model's function (SquirrelApi.h). Each model function records its raw
// arguments, so that an end-to-end test can check that the loader passed every argument on
// unchanged, and can be made to return a chosen result, so that a test can check that the loader
// hands the result back unchanged.

#include "SquirrelRecords.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace refhost::sq {

struct Routine {
    const char* name;           // the published API name; "foreach" for the iteration primitive
    std::uint64_t offset;       // host offset of the host's function
    std::size_t argumentCount;  // as the host build declares the function
    bool hasResult;             // false for functions that return void
    const void* function;       // the model's function (SquirrelApi.h)
};

inline constexpr std::uint64_t foreachOffset = 0x614E80;
inline constexpr std::size_t forwardedRoutineCount = 78;

// The 78 forwarded API functions in alphabetical order, then the iteration primitive.
extern const std::array<Routine, forwardedRoutineCount + 1> kSquirrelRoutines;

// The routine of that name; nullptr when there is none.
const Routine* findRoutine(std::string_view name);

// What a model function received. Arguments are 64-bit patterns: integers and pointers as they
// are, `int` arguments sign-extended, an SQFloat as its 32 bits zero-extended. sq_pushobject's
// object, passed by value, is kept as its 16 bytes in `object` (its argument 1 reads 0).
struct CallRecord {
    std::uint64_t calls = 0; // calls since the last forgetCalls()
    std::array<std::uint64_t, 8> arguments{};
    std::array<std::uint8_t, 16> object{};
};

// The record of the routine of that name; throws std::invalid_argument for an unknown name.
CallRecord lastCall(std::string_view name);

// Clears every record and call count.
void forgetCalls();

// From now on the routine records its arguments and returns `result` (converted to its result
// type: pointers from the address, narrower integers and bool from the low bits) without doing
// anything else. Throws std::invalid_argument for an unknown name or a routine without a result.
void forceResult(std::string_view name, std::uint64_t result);

// The routine does its work again.
void stopForcing(std::string_view name);
void stopForcingAll();

// Reference host only (it writes into the host image): plants the 12-byte jump stub of every
// routine above at its host offset.
void installSquirrelRoutines();

} // namespace refhost::sq
