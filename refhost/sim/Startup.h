#pragma once
// The host's start-up hand-off: a data slot holding the host's own start-up function, which the
// host calls through once when its start-up is far enough along.

#include "Events.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace refhost::startup {

// Up to four pointer-sized register arguments, an 8-bit result (Microsoft x64 convention).
using Function = std::uint8_t (*)(void*, void*, void*, void*);

struct Call {
    std::array<void*, 4> args;
    std::uint64_t event;
};

// Puts the host start-up function into the slot and forgets earlier calls. The function returns
// `result` until told otherwise.
void install(std::uint8_t result);
void setResult(std::uint8_t result);

// The host's own start-up function, as the slot holds it before anyone swaps it.
Function hostFunction();

// Run inside the host start-up function on each call, before it returns: lets a test look at
// the world at exactly that moment.
void setObserver(std::function<void()> observer);

// Every call of the host start-up function so far, in order.
const std::vector<Call>& calls();

// What the host does: call whatever function the slot holds now, with these arguments.
std::uint8_t callThroughSlot(const std::array<void*, 4>& args);

} // namespace refhost::startup
