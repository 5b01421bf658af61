// Fuzz target: payloads of the "customFlags" cosave section, whole 160-byte CustomFlags records.
#include "StoresTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return hxza::fuzz::fuzzStores<CustomFlags>(data, size);
}
