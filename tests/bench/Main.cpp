// The benchmark program. Runs in a fresh temporary directory (the log file and the patch file are
// written there) with the loader's log set up as at start-up: file sink, console sink on standard
// output, threshold info. Standard output itself goes to the null device, so the console sink
// writes there; the benchmark table goes to the terminal through its own stream.

#include "core/Log.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

constexpr std::int64_t infoThreshold = 2;

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }

    const std::filesystem::path previous = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "hxza-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::cerr << "cannot create a temporary directory\n";
        return 1;
    }
    std::filesystem::current_path(pattern);

    std::filebuf nullDevice;
    nullDevice.open("/dev/null", std::ios::out);
    std::streambuf* terminal = std::cout.rdbuf(&nullDevice);
    std::ostream terminalOut(terminal);

    hxza::log::setup(infoThreshold);

    benchmark::ConsoleReporter display;
    display.SetOutputStream(&terminalOut);
    display.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&display);
    benchmark::Shutdown();

    std::cout.rdbuf(terminal);
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return 0;
}
