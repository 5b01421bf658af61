#pragma once

#include <HXZAModLoader/Squirrel.h>

namespace hxza::scripting {

// The VM's print function once the loader has hooked the VM: script output goes to the log at
// info as "[Squirrel] <text>", cut to 1023 characters.
void squirrelPrint(HSQUIRRELVM vm, const SQChar* format, ...);

} // namespace hxza::scripting
