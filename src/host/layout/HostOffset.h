#pragma once
// Host offsets: unsigned distances from the host image base. Every value in this folder belongs
// to the one host build the loader supports; nothing checks the build at run time.

#include <cstdint>

namespace hxza::host {

using HostOffset = std::uint64_t;

} // namespace hxza::host
