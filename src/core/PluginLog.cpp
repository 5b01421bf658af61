// The log as plug-ins reach it.

#include <HXZAModLoader/Log.h>

#include "core/Log.h"

namespace hxza {

void logMessage(LogLevel level, const char* message) {
    const auto severity = static_cast<::boost::log::trivial::severity_level>(level);
    // As HXZA_LOG does: a line below the threshold is dropped before a record is opened.
    if (!log::mayPass(severity)) {
        return;
    }
    BOOST_LOG_STREAM_WITH_PARAMS(::boost::log::trivial::logger::get(), (::boost::log::keywords::severity = severity))
        << (message ? message : "");
}

} // namespace hxza
