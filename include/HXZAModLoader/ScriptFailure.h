#pragma once
// The loader's half of ScriptBinding.h's adapters, in a header of its own so that it holds
// nothing but the exported declaration.
#include <HXZAModLoader/Platform.h>
#include <HXZAModLoader/Squirrel.h>

namespace hxza {

// Logs "A script function failed: <table>.<name> of <registrant>: <what>" at error for the
// function whose user data holds `native` and whose adapter is `adapter`, as registered with the
// loader. The SDK's adapters call it; never throws.
HXZA_API void scriptFunctionFailed(const void* native, SQFUNCTION adapter, const char* what);

} // namespace hxza
