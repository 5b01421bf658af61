#pragma once
// Every entry from the host into the loader (hooks, workers, script adapters, the print handler)
// runs its body through `guarded`. The game is not built to unwind through the loader's frames:
// an exception that left the loader would end the game, so each one is caught at the entry,
// logged at error, and the host carries on as if that step had failed.

#include <string>
#include <string_view>
#include <utility>

namespace hxza {

// Logs the exception in flight as "<entry> failed: <what>" at error. Call only inside a catch
// block. Never throws: a failure to log is dropped.
void logEntryFailure(std::string_view entry) noexcept;

// The exception in flight in words: its what(), or "unknown exception". Call only inside a catch
// block.
std::string currentExceptionText();

// Runs `body`; true when it returned, false when it threw (the exception is logged).
template <class Body>
bool guarded(std::string_view entry, Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
        return true;
    } catch (...) {
        logEntryFailure(entry);
        return false;
    }
}

} // namespace hxza
