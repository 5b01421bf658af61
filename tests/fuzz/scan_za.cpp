// Fuzz target: payloads of the "scanDataZA" cosave section, whose reader skips version 0.
#include "ScanSectionTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return hxza::fuzz::fuzzScanSection(hxza::cosave::ZA, data, size);
}
