#pragma once
// Host offsets: unsigned distances from the host image base. Every value in this folder belongs
// to the one host build the loader supports; HostBuild.h says what a program must hold there for
// the loader to write into it.

#include <cstdint>

namespace hxza::host {

using HostOffset = std::uint64_t;

} // namespace hxza::host
