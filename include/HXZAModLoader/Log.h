#pragma once
// Writing to the loader's log (HXZAModLoader.log and standard output) from a plug-in. Logger.h
// builds named, formatted lines on these.

#include <HXZAModLoader/Platform.h>

#include <cstdint>

namespace hxza {

// Severity levels of the log.
enum class LogLevel : std::int32_t { Trace = 0, Debug = 1, Info = 2, Warning = 3, Error = 4, Fatal = 5 };

// One log line at `level`: "[<level>] <message>". Lines below the configured level are dropped.
HXZA_API void logMessage(LogLevel level, const char* message);

// Whether a line at `level` reaches the log (ModLoader.logLevel): test it before building a line
// that costs something to make.
HXZA_API bool logEnabled(LogLevel level);

} // namespace hxza
