#pragma once
// Loading a plug-in's DLL so that Windows finds the DLLs the plug-in brings along.

#include <windows.h>

#include <filesystem>
#include <string>

namespace hxza {

// LoadLibraryA on `pathText`, the plug-in's path as host text. When the plug-in has its own
// library folder (ownLibraryFolder, plugins/Econ/ for plugins/Econ.dll), that folder is the
// process's DLL directory while Windows loads the plug-in, so its imports, theirs and the
// libraries its DllMain loads are found there; the DLL directory is what it was afterwards. On
// failure, GetLastError() tells LoadLibraryA's error.
HMODULE loadPluginLibrary(const std::filesystem::path& plugin, const std::string& pathText);

} // namespace hxza
