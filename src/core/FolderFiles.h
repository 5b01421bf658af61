#pragma once
// The files of the patches and plugins folders, in the order the loader hands them on.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace hxza {

// A path the walk could not read (its existence or status) or a folder it could not list.
struct FolderTrouble {
    enum class Kind { Read, List };
    Kind kind;
    std::filesystem::path path;
    std::error_code error;
};

// "Cannot read <path>: <reason>" or "Cannot list <path>: <reason>", the path as `shownPath` gives
// it (the loader writes its log in the host's code page, the tools their own).
std::string describe(const FolderTrouble& trouble, std::string_view shownPath);

enum class FolderWalk { Walked, Missing, Failed };

// Hands every regular file directly inside `folder` (links followed) to `onFile`, in the order
// the listing returns them; folders, links to folders and devices are skipped. An entry whose
// status cannot be read is reported and skipped; a listing that breaks off is reported after the
// files before it. Missing: the folder does not exist (not reported). Failed: its existence could
// not be told (reported).
FolderWalk forEachRegularFile(const std::filesystem::path& folder,
                              const std::function<void(const std::filesystem::path&)>& onFile,
                              const std::function<void(const FolderTrouble&)>& onTrouble);

// The bytes of the file at `path`, or nullopt when it cannot be read whole.
std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& path);

} // namespace hxza
