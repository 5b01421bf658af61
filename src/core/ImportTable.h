#pragma once
// The libraries a Windows DLL imports, read from its file without loading it: why a plug-in that
// Windows refuses with "module not found" cannot load is one of these.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hxza {

// The names in the import directory of a 64-bit PE image file (PE32+), in the directory's order.
// Nothing outside `size` bytes is read; an image whose headers, section table or import directory
// are not whole in the file gives nullopt. A name runs to its NUL (at most 255 bytes), within its
// section's bytes in the file.
std::optional<std::vector<std::string>> importedLibraries(const std::uint8_t* data, std::size_t size);

} // namespace hxza
