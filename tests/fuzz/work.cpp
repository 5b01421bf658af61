// Fuzz target: payloads of the "customWork" cosave section, whole 1056-byte CustomWork records.
#include "StoresTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return hxza::fuzz::fuzzStores<CustomWork>(data, size);
}
