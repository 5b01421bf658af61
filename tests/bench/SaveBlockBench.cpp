// The save block, built from and applied to a full host state: every campaign region's vector
// and map full, 450 scan entries per campaign, 500 seen records. The baseline moves the same
// number of bytes with the C library: a memset and a memcpy of a whole block, each way.

#include "FakeHost.h"

#include "cosave/SaveBlock.h"
#include "host/layout/SaveBlock.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using hxza::host::saveblock::blockSize;
using hxza::host::saveblock::RecordTree;

// The host's setScanData on an entry the map already holds (every id of the block is one):
// finds it and stores the value.
hxza::ScanData* updateScan(hxza::ZorbletContext* context, std::int32_t id, std::uint16_t value) {
    const auto& tree = *reinterpret_cast<RecordTree*>(reinterpret_cast<std::uint8_t*>(context) + 0x08);
    const auto* node = tree.find(id);
    if (node == nullptr) {
        return nullptr;
    }
    std::memcpy(node->value + 2, &value, sizeof(value));
    return reinterpret_cast<hxza::ScanData*>(node->value);
}

void SaveBlock(benchmark::State& state) {
    hxza::test::FakeHost host(450, 450, 500, true);
    hxza::cosave::HostGameState game = host.state();
    game.setScanData = &updateScan;
    std::vector<std::uint8_t> block(blockSize);
    for (auto _ : state) {
        hxza::cosave::buildSaveBlock(game, block.data());
        // A load starts from the value lists the game has just cleared; the block's values are
        // appended to them.
        for (int campaign = 0; campaign < 2; ++campaign) {
            host.valueVector(campaign).last = host.valueVector(campaign).first;
        }
        hxza::cosave::applySaveBlock(game, block.data());
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(SaveBlock)->Unit(benchmark::kMicrosecond);

void SaveBlock_baseline(benchmark::State& state) {
    std::vector<std::uint8_t> live(blockSize, 0x5A);
    std::vector<std::uint8_t> block(blockSize);
    for (auto _ : state) {
        std::memset(block.data(), 0, blockSize);
        std::memcpy(block.data(), live.data(), blockSize);
        benchmark::ClobberMemory();
        std::memset(live.data(), 0, blockSize);
        std::memcpy(live.data(), block.data(), blockSize);
        benchmark::DoNotOptimize(live.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(SaveBlock_baseline)->Unit(benchmark::kMicrosecond);

} // namespace
