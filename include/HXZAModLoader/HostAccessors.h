#pragma once
// Typed access to host objects and host routines. Each export is a thin shim over one host
// routine or global of the supported host build; none adds checks or state.

#include <HXZAModLoader/Platform.h>

namespace hxza {

// The host's resource directory, zero-terminated (patches/ and plugins/ live below it).
HXZA_API char* getResourceDir();

} // namespace hxza
