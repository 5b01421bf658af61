// The routine table and the call records.

#include "Recorder.h"
#include "SquirrelApi.h"
#include "SquirrelRoutines.h"

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace refhost::sq {
namespace {

// Gives a function type's parameter count and whether it returns a value. Only the function-type
// specialisation is defined, so using it with any other type does not compile.
template <class F>
struct Signature;
template <class R, class... A>
struct Signature<R(A...)> {
    static constexpr std::size_t arguments = sizeof...(A);
    static constexpr bool hasResult = !std::is_void_v<R>;
};

// Each model function takes exactly as many arguments as the host's function of that name.
#define REFHOST_SQ_CHECK(name, offset, count)                                                      \
    static_assert(Signature<decltype(refhost_sq_##name)>::arguments == (count),                   \
                  "refhost_sq_" #name " takes a different number of arguments than the host's");
// Expands to one static_assert per listed routine, so a count in RoutineList.h that disagrees with
// a declaration in SquirrelApi.h stops the build.
REFHOST_SQ_FORWARDED_ROUTINES(REFHOST_SQ_CHECK)
#undef REFHOST_SQ_CHECK

#define REFHOST_SQ_ROUTINE(name, offset, count)                                                    \
    Routine{"sq_" #name, (offset), (count), Signature<decltype(refhost_sq_##name)>::hasResult,     \
            reinterpret_cast<const void*>(&refhost_sq_##name)},

constexpr std::size_t routineCount = static_cast<std::size_t>(recorder::Id::count);

// Both arrays are indexed by recorder::Id. That order matches kSquirrelRoutines, the listed
// routines first and foreach last, and indexOf relies on this when it turns a name into an index.
struct Records {
    std::mutex lock;
    std::array<CallRecord, routineCount> calls{};
    std::array<std::optional<std::uint64_t>, routineCount> forcedResults{};
};

Records& records() {
    static Records* instance = new Records; // never destroyed: the host may call during exit
    return *instance;
}

// Throws for an unknown name where findRoutine returns nullptr, so a misspelled name in lastCall
// or in forcing fails loudly. Listed names carry the sq_ prefix, but foreach does not.
std::size_t indexOf(std::string_view name) {
    for (std::size_t i = 0; i < kSquirrelRoutines.size(); ++i) {
        if (name == kSquirrelRoutines[i].name) {
            return i;
        }
    }
    throw std::invalid_argument("no Squirrel routine is named '" + std::string(name) + "'");
}

} // namespace

// foreach is appended by hand after the list with 8 arguments, and no static_assert checks that
// count against its declaration.
const std::array<Routine, forwardedRoutineCount + 1> kSquirrelRoutines = {
    REFHOST_SQ_FORWARDED_ROUTINES(REFHOST_SQ_ROUTINE)
    Routine{"foreach", foreachOffset, 8, true, reinterpret_cast<const void*>(&refhost_sq_foreach)},
};
#undef REFHOST_SQ_ROUTINE

// Makes sure Id::count, the size of both record arrays, covers the whole table, including foreach.
static_assert(routineCount == forwardedRoutineCount + 1);

const Routine* findRoutine(std::string_view name) {
    for (const Routine& routine : kSquirrelRoutines) {
        if (name == routine.name) {
            return &routine;
        }
    }
    return nullptr;
}

// Returns a copy taken under the lock. A routine that has not been called since the start or since
// forgetCalls gives a value-initialised record.
CallRecord lastCall(std::string_view name) {
    const std::size_t index = indexOf(name);
    Records& r = records();
    std::lock_guard guard(r.lock);
    return r.calls[index];
}

// Clears only the call records. Forced results stay in force until stopForcing or stopForcingAll.
void forgetCalls() {
    Records& r = records();
    std::lock_guard guard(r.lock);
    r.calls.fill(CallRecord{});
}

// Rejects routines with a void return, because there is no result to return.
void forceResult(std::string_view name, std::uint64_t result) {
    const std::size_t index = indexOf(name);
    if (!kSquirrelRoutines[index].hasResult) {
        throw std::invalid_argument(std::string(name) +
                                    " returns nothing; there is no result to force");
    }
    Records& r = records();
    std::lock_guard guard(r.lock);
    r.forcedResults[index] = result;
}

void stopForcing(std::string_view name) {
    const std::size_t index = indexOf(name);
    Records& r = records();
    std::lock_guard guard(r.lock);
    r.forcedResults[index].reset();
}

void stopForcingAll() {
    Records& r = records();
    std::lock_guard guard(r.lock);
    r.forcedResults.fill(std::nullopt);
}

namespace recorder {

// Each call increments the counter and overwrites the previous arguments, so only the latest
// call's values remain. The arguments and object bytes are zeroed first so that a call with fewer
// arguments leaves no values from an earlier one.
void record(Id id, std::initializer_list<std::uint64_t> arguments, const Object* byValue) {
    Records& r = records();
    std::lock_guard guard(r.lock);
    CallRecord& call = r.calls[static_cast<std::size_t>(id)];
    ++call.calls;
    call.arguments.fill(0);
    std::size_t i = 0;
    for (std::uint64_t argument : arguments) {
        call.arguments[i++] = argument;
    }
    call.object.fill(0);
    if (byValue != nullptr) {
        std::memcpy(call.object.data(), byValue, sizeof(Object));
    }
}

// Reports the forced value each time it is asked while one is set. Forcing is never used up by a
// call, and only stopForcing or stopForcingAll ends it.
bool forced(Id id, std::uint64_t& result) {
    Records& r = records();
    std::lock_guard guard(r.lock);
    const auto& value = r.forcedResults[static_cast<std::size_t>(id)];
    if (!value) {
        return false;
    }
    result = *value;
    return true;
}

} // namespace recorder
} // namespace refhost::sq
