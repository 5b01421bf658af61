/*
 * Turns a slot binding (the data file's length and its FNV-1a 64 hash) into its fixed 16-byte
 * section payload and back, and checks a data file's on-disk bytes against a recorded binding.
 */
#include "cosave/SlotBinding.h"

#include <cstring>

namespace hxza::cosave {

std::uint64_t dataHash(const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t hash = 0xCBF29CE484222325ull; // FNV-1a 64 offset basis
    for (std::size_t i = 0; i < size; ++i) {
        // XOR comes before multiply, which is the FNV-1a order; the other order gives a different
        // hash, and recorded bindings would stop matching.
        hash = (hash ^ bytes[i]) * 0x100000001B3ull; // FNV-1a 64 prime
    }
    return hash;
}

ByteVector bindingPayload(const SlotBinding& binding) {
    const SlotBindingPayload payload{slotBindingVersion, binding.dataLength, binding.dataHash};
    ByteVector bytes(sizeof(payload));
    std::memcpy(bytes.data(), &payload, sizeof(payload));
    return bytes;
}

std::optional<SlotBinding> readBindingPayload(const ByteVector& bytes) {
    SlotBindingPayload payload;
    if (bytes.size() != sizeof(payload)) {
        return std::nullopt;
    }
    std::memcpy(&payload, bytes.data(), sizeof(payload));
    if (payload.version != slotBindingVersion) {
        return std::nullopt;
    }
    return SlotBinding{payload.dataLength, payload.dataHash};
}

bool bindingMatches(const SlotBinding& recorded, const std::uint8_t* data, std::size_t size) {
    // The length test short-circuits, so a file of another size is rejected without hashing its
    // bytes.
    return size == recorded.dataLength && dataHash(data, size) == recorded.dataHash;
}

} // namespace hxza::cosave
