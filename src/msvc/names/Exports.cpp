// Every function HXZAModLoader.dll exports to plug-ins, as the SDK declares it (HXZA_API), read
// by a compiler to learn the names it decorates them with. The build reads this file twice with
// clang, once in MSVC mode and once for MinGW, and pairs the names (GenerateExports.cmake): so the
// loader exports each C++ function under its MSVC name too, and the SDK's HXZAModLoader.lib for
// Visual Studio lists them, without a name typed by hand.
//
// Nothing here is compiled into the loader. The standard library beside this file (std/) declares
// just what the headers below need, with the class keys and template arguments of Microsoft's
// standard library; a decorated name depends on nothing else.

#include <HXZAModLoader/Events.h>
#include <HXZAModLoader/HostAccessors.h>
#include <HXZAModLoader/Log.h>
#include <HXZAModLoader/Patching.h>
#include <HXZAModLoader/ScriptFailure.h>
#include <HXZAModLoader/Squirrel.h>
