#pragma once
// The process-wide log: one Boost.Log trivial logger, written to HXZAModLoader.log and to standard
// output. Use HXZA_LOG(info) << fmt::format("...", ...); the stream expression, formatting
// included, is only evaluated when the record passes the level filter.

#include <boost/log/trivial.hpp>
#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

#define HXZA_LOG(severity) BOOST_LOG_TRIVIAL(severity)

namespace hxza::log {

inline constexpr std::string_view fileName = "HXZAModLoader.log";

// "[", the severity name right-aligned in 8 columns, "] ", the message. A severity outside the
// six known ones is written as its number.
std::string formatLine(std::int64_t severity, std::string_view message);

// Installs the file sink, then the console sink, and lets through records of at least
// `threshold`. The file is created (truncated) when the first record reaches it.
void setup(std::int64_t threshold);

} // namespace hxza::log
