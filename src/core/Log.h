#pragma once
// The process-wide log: one Boost.Log trivial logger, written to HXZAModLoader.log and to standard
// output. Use HXZA_LOG(info) << fmt::format("...", ...); the stream expression, formatting
// included, is only evaluated when the record passes the level filter.

#include <boost/log/trivial.hpp>
#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

// A record below the threshold is dropped before it is opened: opening a record takes the core's
// lock and gathers its attributes, which costs far more than this one load and compare. What
// passes still goes through the core's filter.
#define HXZA_LOG(severity)                                                  \
    if (!::hxza::log::mayPass(::boost::log::trivial::severity)) {           \
    } else                                                                  \
        BOOST_LOG_TRIVIAL(severity)

namespace hxza::crash {
class LogRing;
}

namespace hxza::log {

// The threshold setup() installs; every record may pass until then.
inline std::atomic<std::int64_t> levelThreshold{std::numeric_limits<std::int64_t>::min()};

inline bool mayPass(boost::log::trivial::severity_level severity) {
    return std::int64_t(severity) >= levelThreshold.load(std::memory_order_relaxed);
}

inline constexpr std::string_view fileName = "HXZAModLoader.log";

// "[", the severity name right-aligned in 8 columns, "] ", the message. A severity outside the
// six known ones is written as its number.
std::string formatLine(std::int64_t severity, std::string_view message);

// Installs the file sink, then the console sink, and lets through records of at least
// `threshold`. The file is created (truncated) when the first record reaches it.
void setup(std::int64_t threshold);

// A third sink: every line that reaches the log also goes into `ring`, formatted alike, for the
// crash report. The ring must live as long as the process.
void keepRecentLines(crash::LogRing& ring);

} // namespace hxza::log
