/*
 * Lists the entries of one folder, sorts them by file name ignoring case, and hands regular files
 * and other entries to the caller's callbacks in that order. A problem goes to onTrouble as a
 * FolderTrouble, which describe() turns into a message. readWholeFile gives the bytes of one file.
 */
#include "core/FolderFiles.h"

#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace hxza {

namespace fs = std::filesystem;

namespace {

// Negative, zero or positive as `a` sorts before, with or after `b`, ignoring case.
int compareIgnoringCase(const fs::path::string_type& a, const fs::path::string_type& b) {
#ifdef _WIN32
    // The system's own upper-case table, as NTFS orders a folder's names by.
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) -
           CSTR_EQUAL;
#else
    // Natively (tests, tools) names are UTF-8; ASCII letters fold, other bytes compare as they are.
    const auto upper = [](char c) {
        // Only ASCII a to z fold; every other byte is compared as unsigned.
        return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    };
    const auto [ai, bi] = std::mismatch(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return upper(x) == upper(y); });
    // A name that is a prefix of the other sorts first, e.g. "mod" before "mod2".
    if (ai == a.end()) {
        return bi == b.end() ? 0 : -1;
    }
    if (bi == b.end()) {
        return 1;
    }
    return upper(*ai) < upper(*bi) ? -1 : 1;
#endif
}

struct Entry {
    fs::path path;
    bool regularFile;
};

} // namespace

std::string describe(const FolderTrouble& trouble, std::string_view shownPath) {
    return fmt::format("Cannot {} {}: {}", trouble.kind == FolderTrouble::Kind::List ? "list" : "read", shownPath,
                       trouble.error.message());
}

bool comesFirst(const fs::path& a, const fs::path& b) {
    const fs::path::string_type aName = a.filename().native();
    const fs::path::string_type bName = b.filename().native();
    const int order = compareIgnoringCase(aName, bName);
    // Names equal but for case are ordered by their code units: "A.txt" comes before "a.txt",
    // because upper-case letters have lower values.
    return order != 0 ? order < 0 : aName < bName;
}

FolderWalk forEachRegularFile(const fs::path& folder, const std::function<void(const fs::path&)>& onFile,
                              const std::function<void(const FolderTrouble&)>& onTrouble,
                              const std::function<void(const fs::path&)>& onOther) {
    std::error_code error;
    // A definite absence gives Missing without a report; an error while testing gives Failed.
    if (!fs::exists(folder, error)) {
        if (error) {
            onTrouble({FolderTrouble::Kind::Read, folder, error});
            return FolderWalk::Failed;
        }
        return FolderWalk::Missing;
    }
    // The whole listing is gathered before any callback runs, so the order does not depend on how
    // the system lists the folder.
    std::vector<Entry> entries;
    fs::directory_iterator listing(folder, error);
    const fs::directory_iterator end;
    // increment(error) ends the loop on a listing error; the entries gathered so far are still
    // sorted and handed on.
    for (; !error && listing != end; listing.increment(error)) {
        std::error_code statusError;
        // status() follows links, so a link to a file counts as a regular file.
        const fs::file_status status = listing->status(statusError);
        if (statusError) {
            onTrouble({FolderTrouble::Kind::Read, listing->path(), statusError});
        } else {
            entries.push_back({listing->path(), fs::is_regular_file(status)});
        }
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return comesFirst(a.path, b.path); });
    for (const Entry& entry : entries) {
        if (entry.regularFile) {
            onFile(entry.path);
        } else if (onOther) {
            onOther(entry.path);
        }
    }
    // A broken listing is reported after the entries gathered before it have gone to the
    // callbacks.
    if (error) {
        onTrouble({FolderTrouble::Kind::List, folder, error});
        return FolderWalk::Failed;
    }
    return FolderWalk::Walked;
}

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that cannot be opened leaves the stream failed and gives nullopt.
    return in ? std::optional(std::move(bytes)) : std::nullopt;
}

} // namespace hxza
