#include "core/Guard.h"

#include "core/Log.h"

#include <exception>

namespace hxza {

void logEntryFailure(std::string_view entry) noexcept {
    try {
        try {
            throw;
        } catch (const std::exception& failure) {
            HXZA_LOG(error) << fmt::format("{} failed: {}", entry, failure.what());
        } catch (...) {
            HXZA_LOG(error) << fmt::format("{} failed: unknown exception", entry);
        }
    } catch (...) {
        // Out of memory while logging: nothing more can be said.
    }
}

} // namespace hxza
