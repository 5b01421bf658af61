#pragma once
// hxza-cosave: shows, checks and unpacks a cosave file with the loader's own readers, so it
// accepts and refuses exactly what the loader does. It writes to the file it reads only when asked
// to remove a section from it.

#include <iosfwd>
#include <string>
#include <vector>

namespace hxza::tools {

inline constexpr int exitOk = 0;
inline constexpr int exitRefused = 1;  // the loader would refuse the file
// 3 for a wrong command line in both modder tools; hxza-patchcheck gives 2 for warnings.
inline constexpr int exitUsage = 3;
inline constexpr int exitFileError = 4; // the file cannot be read, or DIR or the file cannot be written

// `args` are the command-line arguments after the program name. Returns the exit code.
int runCosaveTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace hxza::tools
