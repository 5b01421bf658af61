// The cosave file image: built from five sections of 1 MiB in all and parsed back. The baseline
// copies the payload bytes once into a file-sized buffer and once back out.

#include "cosave/CosaveRegistry.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Uneven sizes, so that payloads need padding; 1,048,576 bytes in all.
constexpr std::array<std::size_t, 5> sectionSizes{400'000, 300'001, 200'003, 100'005, 48'567};

// Byte i of section s is the low eight bits of i * 31 + s, so section 1 starts 01 20 3F.
std::vector<ByteVector> payloads() {
    std::vector<ByteVector> all;
    for (std::size_t s = 0; s < sectionSizes.size(); ++s) {
        ByteVector payload(sectionSizes[s]);
        for (std::size_t i = 0; i < payload.size(); ++i) {
            payload[i] = static_cast<std::uint8_t>(i * 31 + s);
        }
        all.push_back(std::move(payload));
    }
    return all;
}

void Cosave(benchmark::State& state) {
    CosaveRegistry registry;
    for (const ByteVector& payload : payloads()) {
        // The five sizes differ, so each name is unique; the load callback ignores its bytes, and
        // the save callback returns its captured payload by value on each call.
        registry.registerSection("section" + std::to_string(payload.size()), [](ByteVector) {},
                                 [payload] { return payload; });
    }
    // Collected once before timing, so the loop measures only building and parsing the image.
    registry.collectSections();
    std::uint32_t version = 0;
    for (auto _ : state) {
        const ByteVector image = registry.buildImage();
        if (registry.parseImage(image.data(), image.size(), version) != CosaveRegistry::ParseResult::Ok) {
            state.SkipWithError("the image did not parse");
            break;
        }
        // Reading the first parsed payload keeps the parse from being optimised away.
        benchmark::DoNotOptimize(registry.payloads().begin()->second.data());
    }
}
BENCHMARK(Cosave)->Unit(benchmark::kMicrosecond);

void Cosave_baseline(benchmark::State& state) {
    const std::vector<ByteVector> sections = payloads();
    std::size_t total = 0;
    for (const ByteVector& payload : sections) {
        total += payload.size();
    }
    // Joins the sections into one contiguous buffer of `total` bytes, 1,048,576 here, with no
    // padding.
    const ByteVector payload = [&] {
        ByteVector all;
        for (const ByteVector& section : sections) {
            all.insert(all.end(), section.begin(), section.end());
        }
        return all;
    }();
    ByteVector image(total);
    ByteVector parsed(total);
    for (auto _ : state) {
        std::memcpy(image.data(), payload.data(), total);
        // Forces the first copy's writes to count before the second copy reads them.
        benchmark::ClobberMemory();
        std::memcpy(parsed.data(), image.data(), total);
        benchmark::DoNotOptimize(parsed.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Cosave_baseline)->Unit(benchmark::kMicrosecond);

} // namespace
