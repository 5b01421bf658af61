// The exports whose MSVC-decorated names take objects of Microsoft's standard library: the names
// lead here (GenerateExports.cmake names these functions "hxzaMsvc_<qualified name>"). Every
// other export means the same to both ABIs, and its MSVC name leads to the loader's own function.
// What the loader makes or grows for the caller comes from the caller's own allocator; no
// exception leaves these functions, which an MSVC caller could not unwind.

#include "core/Guard.h"
#include "core/Log.h"
#include "fixes/HexText.h"
#include "host/Accessors.h"
#include "host/HostHeap.h"
#include "host/Patching.h"
#include "msvc/MsvcBoundary.h"

#include <cstring>

using MsvcBytes = hxza::msvc::ByteVector;
using MsvcString = hxza::msvc::String;

// void patchBytes(const std::vector<std::uint8_t>& bytes, std::uint64_t offset)
extern "C" void hxzaMsvc_patchBytes(const MsvcBytes* bytes, std::uint64_t offset) {
    hxza::host::patchBytesFor(HXZA_RETURN_ADDRESS(), bytes->first, static_cast<std::size_t>(bytes->last - bytes->first),
                              offset);
}

// const HexToStringResult parseByteArray(const std::string& text, std::vector<std::uint8_t>& out):
// on Success the bytes are appended to `out`, which grows as the caller's vector grows.
extern "C" HexToStringResult hxzaMsvc_parseByteArray(const MsvcString* text, MsvcBytes* out) {
    const hxza::host::RuntimeAllocator allocator = hxza::msvc::allocatorAt(HXZA_RETURN_ADDRESS());
    HexToStringResult result = HexToStringResult::InvalidTokenSize;
    hxza::guarded("parseByteArray", [&] {
        ::ByteVector bytes;
        result = hxza::fixes::parseByteList(hxza::host::hostStringText(*text), bytes);
        if (result != HexToStringResult::Success) {
            return;
        }
        const auto held = static_cast<std::size_t>(out->last - out->first);
        if (!hxza::host::reserveVector(allocator, *out, held + bytes.size())) {
            // Out of memory: `out` stays as it was, and the caller hears of a failure.
            result = HexToStringResult::InvalidTokenSize;
            throw std::bad_alloc();
        }
        std::memcpy(out->last, bytes.data(), bytes.size());
        out->last += bytes.size();
    });
    return result;
}

// std::string hxza::getResourceDir(std::string* path): the result is constructed in the
// caller's storage (the hidden result pointer of a by-value return), on the caller's heap.
extern "C" MsvcString* hxzaMsvc_hxza_getResourceDir(MsvcString* result, const MsvcString* path) {
    const hxza::host::RuntimeAllocator allocator = hxza::msvc::allocatorAt(HXZA_RETURN_ADDRESS());
    const bool made = hxza::guarded("getResourceDir", [&] {
        const std::string directory = hxza::host::resourceDirFor(
            path != nullptr ? std::optional<std::string_view>(hxza::host::hostStringText(*path)) : std::nullopt);
        hxza::host::constructString(allocator, *result, directory);
    });
    if (!made) {
        // The caller destroys what it gets back: it gets an empty string.
        hxza::host::constructString(allocator, *result, {});
    }
    return result;
}
