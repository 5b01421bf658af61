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

// True when `a` comes before `b` in the order the walk visits a folder's entries: by file name
// compared case-insensitively, as Windows lists a folder of NTFS, and names that differ in case
// alone (possible on other file systems) by their characters as they are. The same order on
// every file system, so a game's patch files and plug-ins come in the order their names say.
bool comesFirst(const std::filesystem::path& a, const std::filesystem::path& b);

// Hands every regular file directly inside `folder` (links followed) to `onFile`, in the order of
// comesFirst; every other entry (a folder, a link to a folder, a device) goes to `onOther`, in the
// same order among them. An entry whose status cannot be read is reported and skipped; a listing
// that breaks off is reported, and the entries listed before go on. Missing: the folder does not
// exist (not reported). Failed: its existence could not be told (reported).
FolderWalk forEachRegularFile(const std::filesystem::path& folder,
                              const std::function<void(const std::filesystem::path&)>& onFile,
                              const std::function<void(const FolderTrouble&)>& onTrouble,
                              const std::function<void(const std::filesystem::path&)>& onOther = {});

// The bytes of the file at `path`, or nullopt when it cannot be read whole.
std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& path);

} // namespace hxza
