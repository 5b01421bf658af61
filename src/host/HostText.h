#pragma once
// Host text is in the process's ANSI code page: the resource and save folders the host reports,
// and every name the loader hands back to the host or to a narrow Windows call (LoadLibraryA,
// the host's file routines). std::filesystem reads narrow text by rules of its own, which differ
// between toolchains (UTF-8 under MinGW), so host text becomes a path, and a path becomes host
// text, only through these two conversions.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hxza {

// Host text as a path; empty when the text is not valid in the ANSI code page.
std::optional<std::filesystem::path> pathFromHostText(std::string_view text);

// A path as host text; empty when one of its characters has no form in the ANSI code page (a
// narrow Windows call could not name that file).
std::optional<std::string> hostTextFromPath(const std::filesystem::path& path);

// A path as host text for a log line, which is written in the ANSI code page as well: a character
// without a form there shows as '?'. Never fails.
std::string hostTextForLog(const std::filesystem::path& path);

} // namespace hxza
