#pragma once
// Patch files: plain-text lines "<hex offset>=<hex bytes>" written into the host image at start-up.

#include <HXZAModLoader/Patching.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <string_view>

namespace hxza::fixes {

// Writes one checked patch; patchBytes in the loader, a fake image in tests.
using PatchWriter = std::function<void(const ByteVector& bytes, std::uint64_t offset)>;

// Applies every valid line of `lines` through `write` and logs each bad line with
// "[<name>:<line>] ..."; a bad line never stops the rest.
void applyPatchLines(std::istream& lines, std::string_view name, const PatchWriter& write);

// Opens the file and applies its lines; the loader writes with patchBytes. A file that cannot be
// opened has no lines.
void applyPatchFile(const std::filesystem::path& path, const PatchWriter& write);

} // namespace hxza::fixes
