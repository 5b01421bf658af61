#include "core/FolderFiles.h"

#include <fstream>
#include <iterator>

#include <fmt/format.h>

namespace hxza {

namespace fs = std::filesystem;

std::string describe(const FolderTrouble& trouble, std::string_view shownPath) {
    return fmt::format("Cannot {} {}: {}", trouble.kind == FolderTrouble::Kind::List ? "list" : "read", shownPath,
                       trouble.error.message());
}

FolderWalk forEachRegularFile(const fs::path& folder, const std::function<void(const fs::path&)>& onFile,
                              const std::function<void(const FolderTrouble&)>& onTrouble) {
    std::error_code error;
    if (!fs::exists(folder, error)) {
        if (error) {
            onTrouble({FolderTrouble::Kind::Read, folder, error});
            return FolderWalk::Failed;
        }
        return FolderWalk::Missing;
    }
    fs::directory_iterator entries(folder, error);
    const fs::directory_iterator end;
    for (; !error && entries != end; entries.increment(error)) {
        std::error_code statusError;
        const fs::file_status status = entries->status(statusError);
        if (statusError) {
            onTrouble({FolderTrouble::Kind::Read, entries->path(), statusError});
        } else if (fs::is_regular_file(status)) {
            onFile(entries->path());
        }
    }
    if (error) {
        onTrouble({FolderTrouble::Kind::List, folder, error});
        return FolderWalk::Failed;
    }
    return FolderWalk::Walked;
}

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return in ? std::optional(std::move(bytes)) : std::nullopt;
}

} // namespace hxza
