// The loader's replacements for the host's save and load steps: the save block hooks on the
// host's main thread, and the save and load workers that write and read the slot's files.
//
// A save never destroys the slot it replaces: the cosave, header and data files are written
// beside the old ones under temporary names and put in place only after all three were written.

#include "core/Log.h"
#include "cosave/CosaveFormat.h"
#include "cosave/CosaveRegistry.h"
#include "cosave/SaveBlock.h"
#include "host/HostMemory.h"
#include "host/HostText.h"
#include "host/layout/SaveBlock.h"
#include "host/layout/SaveFiles.h"

#include <HXZAModLoader/HostAccessors.h>

#include <windows.h>

#include <array>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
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

std::string stagedPath(const std::string& path) {
    return path + ".tmp";
}

// The slot's three files, in the order they are written and put in place.
struct SlotPaths {
    std::string cosave;
    std::string header;
    std::string data;
};

SlotPaths savePaths(std::int32_t slot) {
    const std::string directory = saveDirectory();
    return {fmt::format("{}cosave_{:04}.bin", directory, slot), fmt::format("{}slot_{:04}.bin", directory, slot),
            fmt::format("{}{:04}.bin", directory, slot)};
}

bool writeWhole(const std::string& path, const void* bytes, std::size_t size) {
    quorvantile::vfs::deleteFile(path.c_str());
    return quorvantile::vfs::writeFile(path.c_str(), bytes, static_cast<std::int32_t>(size)) != 0;
}

// Writes the slot header and data files of the slot being saved, staged.
bool writeSlotFiles(const SlotPaths& paths) {
    host::GameSaveDataLayout& save = saveData();
    createSaveDir();

    host::SlotHeaderFile header{};
    std::memcpy(header.headerData, save.slotHeaderData, sizeof(header.headerData));
    header.saveTime = static_cast<std::int64_t>(std::time(nullptr));
    encryptSaveFile(&header, sizeof(header), host::slotHeaderKey);
    if (!writeWhole(stagedPath(paths.header), &header, sizeof(header))) {
        HXZA_LOG(error) << fmt::format("Could not write {}", paths.header);
        return false;
    }

    // Encrypt a copy: the host's block stays as it is.
    const auto copy = std::make_unique<std::uint8_t[]>(host::saveblock::blockSize);
    std::memcpy(copy.get(), save.saveBlock, host::saveblock::blockSize);
    encryptSaveFile(copy.get(), save.saveBlockLength, host::slotDataKey);
    if (!writeWhole(stagedPath(paths.data), copy.get(), save.saveBlockLength)) {
        HXZA_LOG(error) << fmt::format("Could not write {}", paths.data);
        return false;
    }
    return true;
}

// Puts the staged files in place, replacing the slot's previous ones.
bool commitStaged(const SlotPaths& paths) {
    for (const std::string* path : {&paths.cosave, &paths.header, &paths.data}) {
        if (!MoveFileExA(stagedPath(*path).c_str(), path->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            HXZA_LOG(error) << fmt::format("Could not replace {} (error {})", *path, GetLastError());
            return false;
        }
    }
    return true;
}

void removeStaged(const SlotPaths& paths) {
    for (const std::string* path : {&paths.cosave, &paths.header, &paths.data}) {
        const std::string staged = stagedPath(*path);
        const std::optional<std::filesystem::path> file = pathFromHostText(staged);
        std::error_code ignored;
        if (file && std::filesystem::exists(*file, ignored)) {
            quorvantile::vfs::deleteFile(staged.c_str());
        }
    }
}

} // namespace

cosave::HostGameState cosave::liveHostState() {
    return {reinterpret_cast<std::uint8_t*>(getGameContext()),
            reinterpret_cast<host::Tree<std::int32_t, std::uint8_t*>*>(getSeenData()),
            reinterpret_cast<std::uint8_t*>(getSoundStruct()), &setScanData};
}

void CosaveRegistry::buildSaveBlockHook(std::uint8_t* block) {
    cosave::buildSaveBlock(cosave::liveHostState(), block);
    collectSections();
}

void CosaveRegistry::applySaveBlockHook(const std::uint8_t* block) {
    cosave::applySaveBlock(cosave::liveHostState(), block);
    dispatchSections();
}

bool CosaveRegistry::writeCosaveFile() {
    createSaveDir();
    const SlotPaths paths = savePaths(saveData().saveSlot);
    const ByteVector image = buildImage();
    if (!writeWhole(stagedPath(paths.cosave), image.data(), image.size())) {
        HXZA_LOG(error) << fmt::format("Could not write {}", paths.cosave);
        return false;
    }
    return true;
}

bool CosaveRegistry::readCosaveFile() {
    payloadMap.clear();
    const std::string path = fmt::format("{}cosave_{:0>4}.bin", saveDirectory(), saveData().loadSlot);

    // The save directory is host text, in the ANSI code page.
    const std::optional<std::filesystem::path> filePath = pathFromHostText(path);
    if (!filePath) {
        HXZA_LOG(error) << fmt::format("Cannot read {}: not text of the system's code page", path);
        return false;
    }
    std::error_code error;
    const bool exists = std::filesystem::exists(*filePath, error);
    if (error) {
        HXZA_LOG(error) << fmt::format("Cannot read {}: {}", path, error.message());
        return false;
    }
    if (!exists) {
        return true; // a save made without the loader
    }
    quorvantile::vfs::ReadHandle file{nullptr, 0};
    const bool read = quorvantile::vfs::readFile(path.c_str(), &file);
    const std::unique_ptr<std::uint8_t> release(file.data); // the host hands the buffer over
    if (!read) {
        HXZA_LOG(error) << fmt::format("Cannot read {}", path);
        return false;
    }
    if (file.size == 0) {
        return true;
    }
    std::uint32_t version = 0;
    switch (parseImage(file.data, file.size, version)) {
    case ParseResult::Ok:
        return true;
    case ParseResult::NotACosave:
        return false;
    case ParseResult::Truncated:
        HXZA_LOG(error) << fmt::format("Cosave {} is damaged: its contents run past its {} bytes.", path, file.size);
        return false;
    case ParseResult::UnsupportedVersion:
        HXZA_LOG(error) << fmt::format(
            "Cosave has version {}, but the HXZAModLoader only supports up to {}. Is your HXZAModLoader outdated?",
            version, cosave::currentVersion);
        return false;
    }
    return false;
}

void CosaveRegistry::saveSlotThread() {
    host::GameSaveDataLayout& save = saveData();
    const SlotPaths paths = savePaths(save.saveSlot);
    bool saved = false;
    if (save.saveBlockLength > host::saveblock::blockSize) {
        HXZA_LOG(error) << fmt::format("Save of slot {} refused: its block claims {} bytes, more than the {} it has.",
                                       save.saveSlot, save.saveBlockLength, host::saveblock::blockSize);
    } else {
        saved = writeCosaveFile() && writeSlotFiles(paths) && commitStaged(paths);
    }
    removeStaged(paths);
    save.saveResult = saved ? host::saveSucceeded : host::saveFailed;
    save.saveInProgress = 0;
    endThread(0);
}

void CosaveRegistry::loadSlotThread() {
    host::GameSaveDataLayout& save = saveData();
    if (!readCosaveFile()) {
        save.loadResult = host::loadFailed;
    } else {
        const std::string path = fmt::format("{}{:04}.bin", saveDirectory(), save.loadSlot);
        quorvantile::vfs::ReadHandle file{nullptr, 0};
        const bool read = quorvantile::vfs::readFile(path.c_str(), &file);
        const std::unique_ptr<std::uint8_t> release(file.data);
        if (!read) {
            save.loadResult = host::loadFailed;
        } else if (file.size > host::saveblock::blockSize) {
            HXZA_LOG(error) << fmt::format("Cannot load {}: it holds {} bytes, but the game's buffer takes {}.", path,
                                           file.size, host::saveblock::blockSize);
            save.loadResult = host::loadFailed;
        } else {
            decryptSaveFile(file.data, file.size, host::slotDataKey);
            if (file.size != 0) {
                std::memcpy(save.loadBuffer, file.data, file.size);
            }
            save.loadLength = file.size;
            save.loadResult = host::loadSucceeded;
        }
    }
    save.loadInProgress = 0;
    endThread(0);
}
