// Patch files: a 100,000-line file parsed and checked, with a writer that only counts the patches
// (no host writes), without and with the crash report's record of the lines. The baseline reads
// the same file line by line with std::getline.

#include "crash/WriteHistory.h"
#include "fixes/PatchFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr std::size_t lineCount = 100'000;
const char* const patchFile = "bench.patch";

// Offsets spread over the image, one to eight bytes per patch, a comment every 20th line.
void writePatchFile() {
    std::ofstream out(patchFile, std::ios::binary);
    for (std::size_t i = 0; i < lineCount; ++i) {
        if (i % 20 == 0) {
            out << "; patch group " << i / 20 << "\n";
            continue;
        }
        char line[64];
        int length = std::snprintf(line, sizeof line, "0x%06zX=", (i * 0x9E37) % 0x1000000);
        for (std::size_t b = 0; b <= i % 8; ++b) {
            length += std::snprintf(line + length, sizeof line - length, b == 0 ? "%02zX" : " %02zX", (i + b) & 0xFF);
        }
        out << line << "\n";
    }
}

void PatchFile(benchmark::State& state) {
    writePatchFile();
    std::size_t patches = 0;
    const hxza::fixes::PatchWriter count = [&](const ByteVector&, std::uint64_t) { ++patches; };
    for (auto _ : state) {
        hxza::fixes::applyPatchFile(patchFile, patchFile, count);
    }
    state.counters["patches"] = benchmark::Counter(double(patches), benchmark::Counter::kAvgIterations);
}
BENCHMARK(PatchFile)->Unit(benchmark::kMillisecond);

// The same with the record of which line wrote which bytes, as the loader keeps it for crash
// reports (ModLoader.crashReport, on by default). Each run starts with an empty record that keeps
// the memory of the runs before: a process's first run also pays for fresh pages once.
void PatchFileRecorded(benchmark::State& state) {
    writePatchFile();
    hxza::crash::startRecording();
    hxza::crash::WriteHistory& history = hxza::crash::loaderHistory();
    const hxza::fixes::PatchWriter ignore = [](const ByteVector&, std::uint64_t) {};
    for (auto _ : state) {
        state.PauseTiming();
        history.clear();
        state.ResumeTiming();
        hxza::fixes::applyPatchFile(patchFile, "bench.txt", ignore);
    }
    state.counters["recorded"] = benchmark::Counter(double(history.size()));
    hxza::crash::stopRecording();
}
BENCHMARK(PatchFileRecorded)->Unit(benchmark::kMillisecond);

void PatchFile_baseline(benchmark::State& state) {
    writePatchFile();
    std::size_t lines = 0;
    for (auto _ : state) {
        std::ifstream file(patchFile, std::ios::binary);
        std::string line;
        while (std::getline(file, line)) {
            ++lines;
        }
    }
    benchmark::DoNotOptimize(lines);
}
BENCHMARK(PatchFile_baseline)->Unit(benchmark::kMillisecond);
// Its own copy, so that both patch-file benchmarks have a baseline of the same run.
BENCHMARK(PatchFile_baseline)->Name("PatchFileRecorded_baseline")->Unit(benchmark::kMillisecond);

} // namespace
