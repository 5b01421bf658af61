#pragma once
// The fixture of the save and load tests: a started loader in a host with a live game state and
// its save machinery, saving into a folder of the test's own game folder.

#include "LoaderTest.h"

#include "GameMap.h"
#include "GameState.h"
#include "Saves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

// How test failures print the host's records.
namespace refhost::saves {
inline void PrintTo(FileOp op, std::ostream* out) {
    *out << name(op);
}
inline void PrintTo(const CipherCall& call, std::ostream* out) {
    *out << (call.encrypting ? "encrypt " : "decrypt ") << call.length << " bytes, key 0x" << std::hex << call.key
         << std::dec;
}
} // namespace refhost::saves

namespace refhost::game {
inline void PrintTo(const SoundFlags& flags, std::ostream* out) {
    *out << "reload " << int(flags.reload) << ", nodes";
    for (const std::uint8_t node : flags.nodes) {
        *out << " " << int(node);
    }
}
} // namespace refhost::game

namespace hxza::e2e {

namespace live = refhost::game;
namespace saves = refhost::saves;
namespace gamemap = refhost::gamemap;
using Bytes = std::vector<std::uint8_t>;

inline Bytes fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("no file " + path.string());
    }
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The names of the files in the save folder, sorted.
inline std::vector<std::string> saveFolderFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(saves::folder())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The last component of a Windows path.
inline std::string fileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The three files of a slot, sorted by name as saveFolderFiles() lists them.
inline std::vector<std::string> slotFiles(int slot) {
    char data[16], header[24], cosave[24];
    std::snprintf(data, sizeof data, "%04d.bin", slot);
    std::snprintf(header, sizeof header, "slot_%04d.bin", slot);
    std::snprintf(cosave, sizeof cosave, "cosave_%04d.bin", slot);
    return {data, cosave, header};
}

// A file of the save directory as the loader names it in its messages: the host's save
// directory path, which ends in a separator, then the file name.
inline std::string hostSavePath(const std::string& name) {
    std::string path = saves::folder().string();
    if (path.empty() || path.back() != '\\') {
        path += '\\';
    }
    return path + name;
}

inline std::vector<Bytes> slotFileBytes(int slot) {
    std::vector<Bytes> files;
    for (const std::string& name : slotFiles(slot)) {
        files.push_back(fileBytes(saves::file(name)));
    }
    return files;
}

// FNV-1a 64 of the bytes: the hash a cosave records of the slot's files.
inline std::uint64_t fnv1a(const Bytes& bytes) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const std::uint8_t byte : bytes) {
        hash = (hash ^ byte) * 0x100000001B3ull;
    }
    return hash;
}

template <class T>
T readAt(const Bytes& bytes, std::size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// A cosave file as its reader must see it: the header's version and the sections in file order.
struct CosaveSection {
    std::string name;
    Bytes payload;
    std::uint32_t offset;
};
struct Cosave {
    std::uint32_t version;
    std::vector<CosaveSection> sections;
};

inline Cosave parseCosave(const Bytes& file) {
    if (file.size() < 16 || std::memcmp(file.data(), "AZXH", 4) != 0) {
        throw std::runtime_error("not a cosave file");
    }
    Cosave cosave{readAt<std::uint32_t>(file, 4), {}};
    const auto count = readAt<std::uint32_t>(file, 8);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = 16 + 32 * std::size_t(i);
        const auto length = readAt<std::uint32_t>(file, entry);
        const auto offset = readAt<std::uint32_t>(file, entry + 4);
        const char* name = reinterpret_cast<const char*>(file.data() + entry + 8);
        cosave.sections.push_back(
            {std::string(name, strnlen(name, 24)), Bytes(file.begin() + offset, file.begin() + offset + length), offset});
    }
    return cosave;
}

class SaveTest : public LoaderTest {
protected:
    // The host's state and save machinery replace the base host's recording stubs, then the
    // loader starts.
    void SetUp() override {
        LoaderTest::SetUp();
        live::install();
        saves::install(game.folder() / "save");
        prepareGameFolder();
        game.startLoader();
    }

    // Runs before the loader starts.
    virtual void prepareGameFolder() {}

    void TearDown() override {
        EXPECT_EQ(live::problems(), std::vector<std::string>{});
        EXPECT_EQ(saves::problems(), std::vector<std::string>{});
    }

    // A worker that ended as the host expects: result stored, in-progress byte cleared before
    // the thread ended through endThread with 0, no other field of GameSaveData touched.
    static void expectEnded(const saves::Outcome& outcome, std::int32_t result) {
        EXPECT_EQ(outcome.result, result);
        EXPECT_EQ(outcome.inProgress, 0);
        EXPECT_TRUE(outcome.endedThroughEndThread) << "the worker did not end through the host's endThread";
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.inProgressAtEnd, 0) << "the in-progress byte was still set when the worker ended";
        EXPECT_EQ(outcome.resultAtEnd, result) << "the result was stored after the worker ended";
        EXPECT_EQ(outcome.strayWrites, std::vector<std::size_t>{}) << "offsets of GameSaveData the worker wrote";
    }
};

} // namespace hxza::e2e
