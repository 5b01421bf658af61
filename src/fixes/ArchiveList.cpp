// The archive list builder: the host calls it, through its hook forwarder, in place of its own
// filling code. Configured archives come first, so mods override the game's own data.

#include "core/Config.h"
#include "core/Guard.h"
#include "core/Log.h"
#include "core/ModLoaderImpl.h"
#include "host/HostMemory.h"
#include "host/layout/ArchiveList.h"

#include <HXZAModLoader/HostAccessors.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace hxza;

// Appends names the way the host does: copied into the next 128-byte slot (at most 126
// characters and a NUL), the slot's address stored in the pointer table, the count raised.
// Only the 32 slots exist; a name that finds them all taken is refused.
bool appendArchive(std::string_view name) {
    auto& count = *host::at<std::uint64_t>(host::archiveCount);
    if (count >= host::archiveSlotCount) {
        HXZA_LOG(error) << fmt::format("Archive list is full ({} entries), {} not added.", host::archiveSlotCount,
                                       name);
        return false;
    }
    char* slot = host::at<host::ArchiveNameSlot>(host::archiveNameSlots)[count].name;
    const std::size_t length = std::min(name.size(), host::archiveNameCopySize - 1);
    std::memcpy(slot, name.data(), length);
    slot[length] = '\0';
    host::at<char*>(host::archiveNameTable)[count] = slot;
    ++count;
    return true;
}

// Appends each string element of Archive.<key>; `announce` runs for every name that was added.
template <class Announce>
void appendConfigured(const toml::table& config, std::string_view table, std::string_view key, Announce announce) {
    const toml::array* names = config::readArray(config, table, key);
    if (!names) {
        return;
    }
    for (std::size_t i = 0; i < names->size(); ++i) {
        const auto* name = (*names)[i].as_string();
        if (!name) {
            HXZA_LOG(error) << fmt::format("{}.{}[{}] is not a string, skipped.", table, key, i);
            continue;
        }
        if (appendArchive(name->get())) {
            announce(name->get());
        }
    }
}

std::optional<std::string> windowsUserName() {
    char name[128];
    DWORD size = sizeof(name);
    if (!GetUserNameA(name, &size) || size == 0) {
        return std::nullopt;
    }
    return std::string(name, size - 1); // size counts the terminating NUL
}

// Under a compositor that never shows the game's first frame, hiding and showing the game
// window's parent once brings the picture back.
void runBlackScreenFix() {
    HXZA_LOG(info) << "Running Gamescope/Steam Deck blackscreen fix.";
    const HDC deviceContext = *host::at<HDC>(host::windowDeviceContext);
    const HWND parent = GetParent(WindowFromDC(deviceContext));
    ShowWindow(parent, SW_HIDE);
    ShowWindow(parent, SW_SHOW);
}

} // namespace

void HXZAModLoaderImpl::initArchiveList() {
    // The fix and the configured archives are extras: should one of them fail, the game's own
    // archives still go into the list, since without them the game has no data.
    guarded("Black-screen fix", [this] {
        // An unreadable user name leaves the fix off unless the configuration asks for it.
        if (config::steamDeckFix(config, windowsUserName().value_or(""))) {
            runBlackScreenFix();
        }
    });
    HXZA_LOG(info) << "initializing archive list...";
    const bool listSpArchive = host::routine<std::int32_t (*)()>(host::hasSpArchiveRoutine)() == 1;

    guarded("Adding the configured archives", [this] {
        appendConfigured(config, config::packedArchivesTable, config::packedArchivesKey,
                         [](const std::string& name) { HXZA_LOG(info) << "Packed Archive " << name << " added."; });
        appendConfigured(config, config::folderArchivesTable, config::folderArchivesKey,
                         [](const std::string& name) {
                             addArchiveOverride(false, name.c_str());
                             HXZA_LOG(info) << "Folder Archive " << name << " added.";
                         });
    });

    for (const char* name : host::hostArchivesBefore) {
        appendArchive(name);
    }
    if (listSpArchive) {
        appendArchive(host::hostSpArchive);
    }
    for (const char* name : host::hostArchivesAfter) {
        appendArchive(name);
    }
    HXZA_LOG(info) << "Archive list initialized.";
}
