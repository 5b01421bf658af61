#pragma once
// Shared by the fuzz targets: a log that formats every record and then drops it, and a check
// whose failure libFuzzer reports like any crash, with the input that caused it.

#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/make_shared.hpp>

#include <cstdio>
#include <cstdlib>

namespace hxza::fuzz {

// With a sink that accepts every record, each log statement builds its message, so the
// formatting of messages about bad input is fuzzed too; nothing reaches the terminal, which
// would slow every run down and bury libFuzzer's own report.
class DiscardBackend : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
public:
    void consume(const boost::log::record_view&) {}
};

inline void discardLog() {
    boost::log::core::get()->add_sink(boost::make_shared<boost::log::sinks::synchronous_sink<DiscardBackend>>());
}

[[noreturn]] inline void fail(const char* file, int line, const char* condition) {
    std::fprintf(stderr, "%s:%d: broken property: %s\n", file, line, condition);
    std::abort();
}

} // namespace hxza::fuzz

#define HXZA_FUZZ_CHECK(condition) \
    ((condition) ? void() : ::hxza::fuzz::fail(__FILE__, __LINE__, #condition))
