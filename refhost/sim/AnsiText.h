#pragma once
// The host's text is in the process's ANSI code page: the folders it reports are narrow text in
// it, as the real game, built with MSVC and its narrow Windows calls, hands them over. Never the
// UTF-8 that MinGW's std::filesystem makes of a path.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace refhost {

// `wide` as ANSI text, or nothing when one of its characters has no form in the code page.
std::optional<std::string> ansiTextOf(std::wstring_view wide);

// `path` as ANSI text. Throws when one of its characters has no form in the code page: the host
// could not name such a folder, so a scenario that asks for one is wrong.
std::string ansiText(const std::filesystem::path& path);

} // namespace refhost
