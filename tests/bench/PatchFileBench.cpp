// Patch files: a 100,000-line file parsed and checked, with a writer that only counts the patches
// (no host writes), without and with the crash report's record of the lines; then all that
// start-up does with each line, on lines spread over the image and on lines crowded into 31
// pages. The baseline reads the same file line by line with std::getline.

#include "crash/WriteHistory.h"
#include "fixes/PatchFile.h"
#include "fixes/WriteConflicts.h"
#include "host/layout/PatchBounds.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t lineCount = 100'000;
const char* const patchFile = "bench.patch";

constexpr std::uint64_t spreadOver = 0x1000000;
// As the start-up benchmark's file (tests/bench/startup.py): 31 pages of the reference host's
// unused code, most bytes written many times over.
constexpr std::uint64_t crowdedAt = 0x1000000;
constexpr std::uint64_t crowdedOver = 31 * 4096 - 8;

// Offsets spread over `span` bytes from `base`, one to eight bytes per patch, a comment every
// 20th line.
void writePatchFile(std::uint64_t base = 0, std::uint64_t span = spreadOver) {
    std::ofstream out(patchFile, std::ios::binary);
    for (std::size_t i = 0; i < lineCount; ++i) {
        if (i % 20 == 0) {
            out << "; patch group " << i / 20 << "\n";
            continue;
        }
        char line[64];
        int length = std::snprintf(line, sizeof line, "0x%06zX=", static_cast<std::size_t>(base + (i * 0x9E37) % span));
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
        hxza::fixes::applyPatchFile(patchFile, patchFile, ignore);
    }
    state.counters["recorded"] = benchmark::Counter(double(history.size()));
    hxza::crash::stopRecording();
}
BENCHMARK(PatchFileRecorded)->Unit(benchmark::kMillisecond);

// All that start-up does per line: parsed, the bytes copied into an image, recorded for crash
// reports, and checked against other writers (a fresh record each run, as at start-up). The
// image is plain memory: the page protection changes, one per page, are the write batch's and
// are measured in the real process (tests/bench/startup.py).
void applyAll(benchmark::State& state) {
    std::vector<std::uint8_t> image(hxza::host::lastPatchableOffset + 1);
    hxza::crash::startRecording();
    hxza::crash::WriteHistory& history = hxza::crash::loaderHistory();
    const hxza::fixes::PatchWriter write = [&](const ByteVector& bytes, std::uint64_t offset) {
        std::memcpy(image.data() + offset, bytes.data(), bytes.size());
    };
    for (auto _ : state) {
        state.PauseTiming();
        history.clear();
        state.ResumeTiming();
        hxza::fixes::WriteConflicts conflicts;
        hxza::fixes::applyPatchFile(patchFile, patchFile, write, &conflicts);
    }
    benchmark::DoNotOptimize(image.data());
    hxza::crash::stopRecording();
}

void PatchFileApplied(benchmark::State& state) {
    writePatchFile();
    applyAll(state);
}
BENCHMARK(PatchFileApplied)->Unit(benchmark::kMillisecond);

void PatchFileCrowded(benchmark::State& state) {
    writePatchFile(crowdedAt, crowdedOver);
    applyAll(state);
}
BENCHMARK(PatchFileCrowded)->Unit(benchmark::kMillisecond);

void readLines(benchmark::State& state) {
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

void PatchFile_baseline(benchmark::State& state) {
    writePatchFile();
    readLines(state);
}
BENCHMARK(PatchFile_baseline)->Unit(benchmark::kMillisecond);
// Its own copies, so that every patch-file benchmark has a baseline of the same run.
BENCHMARK(PatchFile_baseline)->Name("PatchFileRecorded_baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(PatchFile_baseline)->Name("PatchFileApplied_baseline")->Unit(benchmark::kMillisecond);

void PatchFileCrowded_baseline(benchmark::State& state) {
    writePatchFile(crowdedAt, crowdedOver);
    readLines(state);
}
BENCHMARK(PatchFileCrowded_baseline)->Unit(benchmark::kMillisecond);

} // namespace
