// The log as plug-ins reach it.

#include <HXZAModLoader/Log.h>

#include "core/Log.h"

namespace hxza {

bool logEnabled(LogLevel level) {
    return log::mayPass(static_cast<::boost::log::trivial::severity_level>(level));
}

void logMessage(LogLevel level, const char* message) {
    // As HXZA_LOG does: a line below the threshold is dropped before a record is opened.
    if (!logEnabled(level)) {
        return;
    }
    const auto severity = static_cast<::boost::log::trivial::severity_level>(level);
    BOOST_LOG_STREAM_WITH_PARAMS(::boost::log::trivial::logger::get(), (::boost::log::keywords::severity = severity))
        << (message ? message : "");
}

} // namespace hxza
