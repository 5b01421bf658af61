#include "core/Guard.h"

#include "core/Log.h"

#include <exception>

namespace hxza {

std::string currentExceptionText() {
    try {
        throw;
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown exception";
    }
}

void logEntryFailure(std::string_view entry) noexcept {
    try {
        HXZA_LOG(error) << fmt::format("{} failed: {}", entry, currentExceptionText());
    } catch (...) {
        // Out of memory while logging: nothing more can be said.
    }
}

} // namespace hxza
