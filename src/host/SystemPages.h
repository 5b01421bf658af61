#pragma once
// The process's own pages, for write batches into the host image: VirtualQuery and VirtualProtect.

#include "host/WriteBatch.h"

namespace hxza::host {

MemoryPages& systemPages() noexcept;

} // namespace hxza::host
