#pragma once
// What hxza-run finds that a player's game would not: a plug-in here may load only because this
// machine has a library where Windows looks (PATH, a compiler's folder) that players lack.

#include <filesystem>
#include <string>
#include <vector>

namespace hxza::run {

// One line for each library that a DLL in `gameFolder`/plugins needs, directly or through the
// DLLs of its own library folder (plugins/Econ/ for plugins/Econ.dll), and that is neither a
// Windows system DLL nor in the game folder or that own folder, e.g.
// "Econ.dll needs libstdc++-6.dll, which is not a Windows system DLL and is in neither the game
// folder nor plugins\Econ\: a player's game will not find it (error 126)".
std::vector<std::string> importsPlayersLack(const std::filesystem::path& gameFolder);

} // namespace hxza::run
