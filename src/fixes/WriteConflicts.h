#pragma once
// Start-up's watch over who writes which bytes of the host image. A write over bytes that another
// writer wrote before (another patch file, a plug-in, the loader's own patches and hooks) is a
// warning naming both and the bytes: two mods that change the same place cannot both work. A
// file's lines may overwrite each other, as may a plug-in's own writes: that is how they are made.

#include "crash/WriteHistory.h"
#include "fixes/WrittenRanges.h"
#include "host/layout/StartupWrites.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hxza::fixes {

class WriteConflicts {
public:
    using WriterId = std::uint32_t;

    // Conflicts listed per pair of writers; the rest are counted, and logUnlisted() tells.
    static constexpr std::size_t listedPerPair = 8;

    // One of the loader's own start-up writes of this run, made before any other. Each is a writer
    // of its own: warnings name the feature a write over it breaks.
    void loaderWrote(const host::StartupWrite& write);

    // A patch file, by the name its messages use; a plug-in, as warnings name it ("Foo (foo.dll)").
    // The same name is the same writer.
    WriterId patchFile(std::string_view name);
    WriterId plugin(std::string_view name);

    // `writer` wrote [offset, offset + size): a patch file's `line`, or a plug-in's primitive `kind`.
    // Safe from any thread.
    void wrote(WriterId writer, crash::WriteKind kind, std::uint32_t line, std::uint64_t offset, std::uint64_t size);

    // How many times a write overwrote another writer's bytes (listed or not).
    std::size_t found() const;

    // One warning per pair of writers that had more conflicts than were listed.
    void logUnlisted() const;

    // Frees the record of who wrote what once start-up is over; the count stays.
    void forget();

private:
    enum class Role : std::uint8_t { Loader, PatchFile, Plugin };
    struct Writer {
        Role role;
        std::string name;
    };
    struct Write {
        WriterId writer;
        crash::WriteKind kind;
        std::uint32_t line;
        bool operator==(const Write&) const = default;
    };

    WriterId add(Role role, std::string_view name);
    std::string writerName(WriterId id) const;
    std::string describe(const Write& write) const;

    mutable std::mutex mutex_;
    std::vector<Writer> writers_;
    std::map<std::pair<Role, std::string>, WriterId> byName_;
    WrittenRanges<Write> written_;
    std::map<std::pair<WriterId, WriterId>, std::size_t> perPair_; // (later, earlier): conflicts
    std::size_t found_ = 0;
};

} // namespace hxza::fixes
