// The log: a record below the threshold must cost about a call and format nothing; a record that
// passes must cost little more than writing its line to the file and the console.

#include "Baselines.h"

#include "core/Log.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace {

// An argument that counts how often it is formatted.
struct Counted {
    static inline std::int64_t formatted = 0;
};

std::ostream& operator<<(std::ostream& out, const Counted&) {
    ++Counted::formatted;
    return out << "counted";
}

void LogBelowThreshold(benchmark::State& state) {
    Counted::formatted = 0;
    const Counted argument;
    for (auto _ : state) {
        HXZA_LOG(debug) << "a record below the threshold " << argument;
    }
    state.counters["formatted"] = static_cast<double>(Counted::formatted);
}
BENCHMARK(LogBelowThreshold);

void LogBelowThreshold_baseline(benchmark::State& state) {
    for (auto _ : state) {
        hxza::bench::emptyCall();
    }
}
BENCHMARK(LogBelowThreshold_baseline);

constexpr const char* message = "Save block: slot 3 written, 843568 bytes";

void LogWritten(benchmark::State& state) {
    for (auto _ : state) {
        HXZA_LOG(info) << message;
    }
}
BENCHMARK(LogWritten);

// The same line, as the log's formatter makes it, written and flushed to a file beside the log
// and to the null device that standard output goes to here.
void LogWritten_baseline(benchmark::State& state) {
    const std::string line = hxza::log::formatLine(2, message) + "\n";
    std::FILE* file = std::fopen("baseline.log", "wb");
    std::FILE* console = std::fopen("/dev/null", "wb");
    for (auto _ : state) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fflush(file);
        std::fwrite(line.data(), 1, line.size(), console);
        std::fflush(console);
    }
    std::fclose(console);
    std::fclose(file);
}
BENCHMARK(LogWritten_baseline);

} // namespace
