#pragma once
// Why Windows refused to load a plug-in, for the line after "Failed to load plugin <file>".

#include <filesystem>
#include <string>
#include <string_view>

namespace hxza {

// "<file>: <the system's text for `error`> (error <n>)", the error being what LoadLibrary left.
// When a library the plug-in needs cannot be found (ERROR_MOD_NOT_FOUND), it goes on with which
// one: "...: it needs <a.dll>, which cannot be found", or "it needs <a.dll>, which needs <b.dll>,
// which cannot be found" when <a.dll> is there but its own import is not.
std::string explainLoadFailure(const std::filesystem::path& plugin, std::string_view fileName, unsigned long error);

} // namespace hxza
