#include "core/Log.h"

#include "crash/LogRing.h"

#include <boost/core/null_deleter.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions/message.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/utility/exception_handler.hpp>
#include <boost/make_shared.hpp>

#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

namespace hxza::log {
namespace {

namespace logging = boost::log;
namespace sinks = boost::log::sinks;
using Severity = logging::trivial::severity_level;

constexpr std::array<std::string_view, 6> severityNames{"trace", "debug", "info", "warning", "error", "fatal"};

void appendLine(std::string& out, std::int64_t severity, std::string_view message) {
    if (severity >= 0 && severity < std::int64_t(severityNames.size())) {
        fmt::format_to(std::back_inserter(out), "[{:>8}] {}", severityNames[std::size_t(severity)], message);
    } else {
        fmt::format_to(std::back_inserter(out), "[{:>8}] {}", severity, message);
    }
}

// Attribute names made once: making one from its text looks it up in Boost's name registry, under
// a lock, which costs more than the rest of the lookup.
const logging::attribute_name& severityAttribute() {
    static const logging::attribute_name name("Severity");
    return name;
}

const logging::attribute_name& messageAttribute() {
    static const logging::attribute_name name("Message");
    return name;
}

void formatRecord(const logging::record_view& record, logging::formatting_ostream& stream) {
    const auto severity = logging::extract<Severity>(severityAttribute(), record);
    const auto message = logging::extract<std::string>(messageAttribute(), record);
    std::string line;
    appendLine(line, severity ? std::int64_t(*severity) : -1, message ? std::string_view(*message) : "");
    stream << line;
}

template <class Sink>
void install(const boost::shared_ptr<Sink>& sink) {
    sink->set_formatter(&formatRecord);
    logging::core::get()->add_sink(sink);
}

// Copies each formatted line into the crash report's ring. The synchronous frontend's lock lets
// one line in at a time, as the ring wants its writers.
class RingBackend final : public sinks::basic_formatted_sink_backend<char, sinks::synchronized_feeding> {
public:
    explicit RingBackend(crash::LogRing& ring) : ring_(ring) {}
    void consume(const logging::record_view&, const string_type& line) { ring_.push(line); }

private:
    crash::LogRing& ring_;
};

} // namespace

std::string formatLine(std::int64_t severity, std::string_view message) {
    std::string line;
    appendLine(line, severity, message);
    return line;
}

void setup(std::int64_t threshold) {
    auto core = logging::core::get();
    // Logging must never throw into the host: a failing sink loses the record, nothing more.
    core->set_exception_handler(logging::make_exception_suppressor());

    // The file backend opens (and truncates) its file only when the first record arrives, which a
    // quiet start at a high threshold may never send: the last run's log would then pass for this
    // run's. So an existing file is emptied now; none is made before a record comes.
    std::error_code missing;
    if (std::filesystem::exists(std::filesystem::path(std::string(fileName)), missing)) {
        std::ofstream(std::string(fileName), std::ios::trunc);
    }
    auto fileBackend = boost::make_shared<sinks::text_file_backend>(
        logging::keywords::file_name = std::string(fileName),
        logging::keywords::open_mode = std::ios_base::out | std::ios_base::trunc,
        logging::keywords::auto_flush = true,
        logging::keywords::auto_newline_mode = sinks::insert_if_missing);
    install(boost::make_shared<sinks::synchronous_sink<sinks::text_file_backend>>(fileBackend));

    auto consoleBackend = boost::make_shared<sinks::text_ostream_backend>();
    consoleBackend->add_stream(boost::shared_ptr<std::ostream>(&std::cout, boost::null_deleter()));
    consoleBackend->auto_flush(true);
    consoleBackend->set_auto_newline_mode(sinks::insert_if_missing);
    install(boost::make_shared<sinks::synchronous_sink<sinks::text_ostream_backend>>(consoleBackend));

    core->set_filter([threshold](const logging::attribute_value_set& values) {
        const auto severity = logging::extract<Severity>(severityAttribute(), values);
        return severity && std::int64_t(*severity) >= threshold;
    });
    levelThreshold.store(threshold, std::memory_order_relaxed);
}

void keepRecentLines(crash::LogRing& ring) {
    install(boost::make_shared<sinks::synchronous_sink<RingBackend>>(boost::make_shared<RingBackend>(ring)));
}

} // namespace hxza::log
