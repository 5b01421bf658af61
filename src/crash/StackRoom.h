#pragma once
// Room on a thread's stack to report an overflow of it.

namespace hxza::crash {

// Windows raises a stack overflow while a few pages of the stack are left, so that the exception
// handlers (the crash report's filter among them) can run. Wine (and Proton) raise it only at the
// stack's very last page, with no room left, and end the thread without a word. Under Wine this
// makes the calling thread's overflow come 64 KiB earlier, as an exception the handlers get; under
// Windows it does nothing.
//
// Runs where a thread starts, under the loader lock: it asks the loader nothing itself, so
// prepareStackRoom must have run before, once, before any thread calls it.
void makeRoomForStackOverflow() noexcept;

// Finds out whether the process runs under Wine.
void prepareStackRoom() noexcept;

} // namespace hxza::crash
