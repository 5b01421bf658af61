// The loader's replacements for the host's save and load steps: the save block hooks on the
// host's main thread, and the save and load workers that write and read the slot's files.
//
// A save never mixes two saves and never loses the previous one: the cosave, header and data
// files are staged beside the slot's and put in place together (SlotFiles.h), and the cosave
// records which data file it belongs to (SlotBinding.h), so that a load applies one whole save.

#include "core/Guard.h"
#include "core/Log.h"
#include "cosave/CosaveFormat.h"
#include "cosave/CosaveRegistry.h"
#include "cosave/SaveBlock.h"
#include "cosave/SlotBinding.h"
#include "cosave/SlotFiles.h"
#include "host/HostHeap.h"
#include "host/HostMemory.h"
#include "host/layout/SaveBlock.h"
#include "host/layout/SaveFiles.h"

#include <HXZAModLoader/HostAccessors.h>

#include <windows.h>

#include <array>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

using namespace hxza;

host::GameSaveDataLayout& saveData() {
    return *reinterpret_cast<host::GameSaveDataLayout*>(getGameSaveData());
}

std::string saveDirectory() {
    std::array<char, host::saveDirPathBufferSize> buffer{};
    getSaveDirPath(buffer.data());
    buffer.back() = '\0';
    return buffer.data();
}

// A file the host's readFile handed over; its buffer is the host's, released into its heap.
struct HostFile {
    quorvantile::vfs::ReadHandle handle{nullptr, 0};
    bool read = false;

    explicit HostFile(const std::string& path) { read = quorvantile::vfs::readFile(path.c_str(), &handle); }
    ~HostFile() { host::releaseHostBuffer(handle.data); }
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;
};

// The slot's header and data files as they go to disk: encrypted, the data cut to the length the
// host asks for. The host's block itself stays unencrypted.
struct SlotImages {
    host::SlotHeaderFile header{};
    std::unique_ptr<std::uint8_t[]> data;
    std::uint32_t dataLength = 0;
};

SlotImages encryptSlotFiles(const host::GameSaveDataLayout& save) {
    SlotImages images;
    std::memcpy(images.header.headerData, save.slotHeaderData, sizeof(images.header.headerData));
    images.header.saveTime = static_cast<std::int64_t>(std::time(nullptr));
    encryptSaveFile(&images.header, sizeof(images.header), host::slotHeaderKey);

    images.data = std::make_unique<std::uint8_t[]>(host::saveblock::blockSize);
    std::memcpy(images.data.get(), save.saveBlock, host::saveblock::blockSize);
    images.dataLength = save.saveBlockLength;
    encryptSaveFile(images.data.get(), images.dataLength, host::slotDataKey);
    return images;
}

bool writeWhole(const std::string& path, const void* bytes, std::size_t size) {
    quorvantile::vfs::deleteFile(path.c_str());
    if (quorvantile::vfs::writeFile(path.c_str(), bytes, static_cast<std::int32_t>(size)) == 0) {
        HXZA_LOG(error) << fmt::format("Could not write {}", path);
        return false;
    }
    return true;
}

// Stages the slot header and data files of the slot being saved.
bool writeSlotFiles(const cosave::SlotFiles& files, const SlotImages& images) {
    return writeWhole(cosave::stagedPath(files.header()), &images.header, sizeof(images.header)) &&
           writeWhole(cosave::stagedPath(files.data()), images.data.get(), images.dataLength);
}

} // namespace

cosave::HostGameState cosave::liveHostState() {
    return {reinterpret_cast<std::uint8_t*>(getGameContext()),
            reinterpret_cast<host::Tree<std::int32_t, std::uint8_t*>*>(getSeenData()),
            reinterpret_cast<std::uint8_t*>(getSoundStruct()), &setScanData};
}

// Plug-ins hear of a save before anything of it is built, so that what they bring up to date
// goes into this save; one whose callback failed may leave its sections half-way, so that save is
// refused like one whose writer failed.
void CosaveRegistry::buildSaveBlockHook(std::uint8_t* block) noexcept {
    const bool told = notifySaving();
    const bool built = guarded("Building the save block", [&] {
        cosave::buildSaveBlock(cosave::liveHostState(), block);
        collectSections();
    });
    collectFailed = collectFailed || !built || !told;
}

void CosaveRegistry::applySaveBlockHook(const std::uint8_t* block) noexcept {
    guarded("Applying the save block", [&] {
        cosave::applySaveBlock(cosave::liveHostState(), block);
        dispatchSections();
        notifyLoaded();
    });
}

bool CosaveRegistry::writeCosaveFile(const std::string& path) {
    const ByteVector image = buildImage();
    return writeWhole(path, image.data(), image.size());
}

bool CosaveRegistry::readCosaveFile(const std::string& path, std::int32_t slot) {
    payloadMap.clear();

    std::error_code error;
    const std::optional<bool> exists = cosave::fileExists(path, error);
    if (!exists) {
        HXZA_LOG(error) << fmt::format("Cannot read {}: {}", path, error.message());
        return false;
    }
    if (!*exists) {
        // A save made without the loader, or whose cosave went missing: it loads, without the
        // loader's extra data, which a player should be able to tell.
        HXZA_LOG(info) << fmt::format("Slot {} has no cosave: it loads without the loader's own data; flag and work "
                                      "stores and plug-in sections start empty, scan and seen lists hold what the "
                                      "save holds.",
                                      slot);
        return true;
    }
    const HostFile cosave(path);
    if (!cosave.read) {
        HXZA_LOG(error) << fmt::format("Cannot read {}", path);
        return false;
    }
    if (cosave.handle.size == 0) {
        return true;
    }
    std::uint32_t version = 0;
    switch (parseImage(cosave.handle.data, cosave.handle.size, version)) {
    case ParseResult::Ok:
        return true;
    case ParseResult::NotACosave:
        HXZA_LOG(error) << fmt::format("Cosave {} is damaged: it does not begin with \"AZXH\"; the slot is not loaded.",
                                       path);
        return false;
    case ParseResult::Truncated:
        HXZA_LOG(error) << fmt::format("Cosave {} is damaged: its contents run past its {} bytes.", path,
                                       cosave.handle.size);
        return false;
    case ParseResult::UnsupportedVersion:
        HXZA_LOG(error) << fmt::format(
            "Cosave has version {}, but the HXZAModLoader only supports up to {}. Is your HXZAModLoader outdated?",
            version, cosave::currentVersion);
        return false;
    }
    return false;
}

// A worker's body is guarded: whatever it throws, the host hears a failure, the in-progress byte
// is cleared and the thread ends through the host.
void CosaveRegistry::saveSlotThread() noexcept {
    host::GameSaveDataLayout& save = saveData();
    bool saved = false;
    guarded("Saving", [&] { saved = saveSlot(); });
    save.saveResult = saved ? host::saveSucceeded : host::saveFailed;
    save.saveInProgress = 0;
    endThread(0);
}

void CosaveRegistry::loadSlotThread() noexcept {
    host::GameSaveDataLayout& save = saveData();
    bool loaded = false;
    guarded("Loading", [&] { loaded = loadSlot(); });
    if (!loaded) {
        payloadMap.clear(); // nothing of a failed load reaches a reader
    }
    save.loadResult = loaded ? host::loadSucceeded : host::loadFailed;
    save.loadInProgress = 0;
    endThread(0);
}

bool CosaveRegistry::saveSlot() {
    const host::GameSaveDataLayout& save = saveData();
    if (save.saveBlockLength > host::saveblock::blockSize) {
        HXZA_LOG(error) << fmt::format("Save of slot {} refused: its block claims {} bytes, more than the {} it has.",
                                       save.saveSlot, save.saveBlockLength, host::saveblock::blockSize);
        return false;
    }
    if (!collectedWhole()) {
        HXZA_LOG(error) << fmt::format("Save of slot {} refused: its cosave sections could not all be written.",
                                       save.saveSlot);
        return false;
    }
    createSaveDir();
    const cosave::SlotFiles files = cosave::slotFiles(saveDirectory(), save.saveSlot);
    if (!cosave::settleSlot(files)) {
        return false;
    }
    const SlotImages images = encryptSlotFiles(save);
    payloadMap[std::string(cosave::slotBindingSection)] =
        cosave::bindingPayload(cosave::bindingOf(images.data.get(), images.dataLength));
    if (!writeCosaveFile(cosave::stagedPath(files.cosave())) || !writeSlotFiles(files, images) ||
        !cosave::flushStaged(files)) {
        cosave::removeStaged(files);
        return false;
    }
    return cosave::commitStaged(files);
}

bool CosaveRegistry::loadSlot() {
    host::GameSaveDataLayout& save = saveData();
    const cosave::SlotFiles files = cosave::slotFiles(saveDirectory(), save.loadSlot);
    if (!cosave::settleSlot(files) || !readCosaveFile(files.cosave(), save.loadSlot)) {
        return false;
    }
    const std::string& path = files.data();
    const HostFile data(path);
    if (!data.read) {
        HXZA_LOG(error) << fmt::format("Cannot load {}: the game could not read it.", path);
        return false;
    }
    if (data.handle.size > host::saveblock::blockSize) {
        HXZA_LOG(error) << fmt::format("Cannot load {}: it holds {} bytes, but the game's buffer takes {}.", path,
                                       data.handle.size, host::saveblock::blockSize);
        return false;
    }
    // Checked on the bytes as on disk, before anything is decrypted.
    const auto binding = payloadMap.find(std::string(cosave::slotBindingSection));
    const std::optional<cosave::SlotBinding> recorded =
        binding == payloadMap.end() ? std::nullopt : cosave::readBindingPayload(binding->second);
    if (recorded) {
        switch (cosave::checkBinding(*recorded, data.handle.data, data.handle.size)) {
        case cosave::BindingCheck::Matches:
            break;
        case cosave::BindingCheck::DataCutShort:
            HXZA_LOG(error) << fmt::format("Cannot load {}: it holds {} bytes, but its cosave records {}.", path,
                                           data.handle.size, recorded->dataLength);
            return false;
        case cosave::BindingCheck::OtherSave: {
            // Kept, not applied: the next save of the slot would otherwise replace it.
            const std::optional<std::string> aside = cosave::setAside(files.cosave());
            if (!aside) {
                return false;
            }
            HXZA_LOG(warning) << fmt::format(
                "Cosave {} belongs to another save than {}: its sections are not applied; it is kept as {}.",
                files.cosave(), path, *aside);
            payloadMap.clear();
            break;
        }
        }
    }
    decryptSaveFile(data.handle.data, data.handle.size, host::slotDataKey);
    if (data.handle.size != 0) {
        std::memcpy(save.loadBuffer, data.handle.data, data.handle.size);
    }
    save.loadLength = data.handle.size;
    return true;
}
