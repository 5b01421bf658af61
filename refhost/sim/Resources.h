#pragma once
// The host's resource directory, below which the loader looks for patches/ and plugins/.

#include "Events.h"

#include <string>

namespace refhost::resources {

// Plants the host routine that reports the resource directory: `directory`, a Windows path in
// the ANSI code page, as the host holds it (see AnsiText.h).
void install(std::string directory);
void setDirectory(std::string directory);
const std::string& directory();

// Calls of the host routine since install().
const CallRecord& calls();

} // namespace refhost::resources
