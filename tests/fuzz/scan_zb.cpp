// Fuzz target: payloads of the "scanDataZB" cosave section, which applies every version.
#include "ScanSectionTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return hxza::fuzz::fuzzScanSection(hxza::cosave::ZB, data, size);
}
