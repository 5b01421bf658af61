// The log as plug-ins reach it.

#include <HXZAModLoader/Log.h>

#include "core/Log.h"

namespace hxza {

void logMessage(LogLevel level, const char* message) {
    BOOST_LOG_STREAM_WITH_PARAMS(::boost::log::trivial::logger::get(),
                                 (::boost::log::keywords::severity =
                                      static_cast<::boost::log::trivial::severity_level>(level)))
        << (message ? message : "");
}

} // namespace hxza
