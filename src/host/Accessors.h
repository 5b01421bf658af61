#pragma once
// The accessors' inside, for exports that hand the same result over in another form (an MSVC
// plug-in's std::string, src/msvc).

#include <optional>
#include <string>
#include <string_view>

namespace hxza::host {

// What the host's routine behind getResourceDir(std::string*) builds from `path` (none: a null
// pointer).
std::string resourceDirFor(std::optional<std::string_view> path);

} // namespace hxza::host
