#pragma once
// The host's save machinery: its GameSaveData record, the save directory, the virtual file
// system over it (able to fail on demand), the keyed save cipher, the save and load worker
// threads and the host's own sequence of a save and of a load.
//
// A save, as the host runs it: the build routine fills the save block from the live state, then
// a save worker thread writes the slot; a load: a load worker thread reads the slot into the
// load buffer, then, if it succeeded, the apply routine copies the block into the live state.
// Both workers end through the host's endThread.

#include "GameMap.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace refhost::saves {

// Plants the host's save routines at their host offsets and gives the host a fresh GameSaveData
// (nothing in progress, a patterned slot header) whose save files live in `folder`, which the
// host's createSaveDir creates. Forgets earlier calls and faults.
void install(const std::filesystem::path& folder);

// The save directory, and the path of a file in it.
const std::filesystem::path& folder();
std::filesystem::path file(const std::string& name);

// ---- The host's file system ----------------------------------------------------------------

enum class FileOp { Read, Write, Delete, Create };
const char* name(FileOp op);

struct FileCall {
    FileOp op;
    std::string path; // as the caller passed it
    bool failed;      // failed on demand
};
// Every call of readFile, writeFile, deleteFile and createFile, in order.
std::vector<FileCall> fileCalls();
void clearFileCalls();

// Counting from the next call: the n-th call (1 = the next) of `op`, or the n-th file-system
// call of any kind, fails. A failing read returns false and leaves the handle as it is; a
// failing write puts the first half of the bytes into the file, as a full disk would, and
// returns 0; a failing delete or create does nothing.
void failCall(FileOp op, std::size_t n);
void failAnyCall(std::size_t n);
void clearFaults();

// ---- The save cipher -----------------------------------------------------------------------

// The host's keyed transform, in place. Decrypting with the key used to encrypt gives the
// original bytes back; encrypting twice does not.
void encrypt(std::uint8_t* data, std::size_t length, std::uint64_t key);
void decrypt(std::uint8_t* data, std::size_t length, std::uint64_t key);
// The whole file, decrypted with `key`.
std::vector<std::uint8_t> decryptedFile(const std::filesystem::path& path, std::uint64_t key);

struct CipherCall {
    bool encrypting;
    std::uint64_t length;
    std::uint64_t key;
    bool operator==(const CipherCall&) const = default;
};
std::vector<CipherCall> cipherCalls();
void clearCipherCalls();

// ---- Saves and loads -----------------------------------------------------------------------

// How a save or a load ended.
struct Outcome {
    std::int32_t result = 0;         // the host's result code afterwards
    std::uint8_t inProgress = 0xFF;  // the in-progress byte afterwards (the host sets it to 1 first)
    bool endedThroughEndThread = false; // the worker thread ended in the host's endThread
    std::int32_t exitCode = -1;      // what the worker passed to endThread
    std::uint8_t inProgressAtEnd = 0xFF; // the in-progress byte when the worker called endThread
    std::int32_t resultAtEnd = 0;    // the result code when the worker called endThread
    bool applied = false;            // a load: the host applied the loaded block
    // Offsets of GameSaveData bytes that the worker changed although it has no business there.
    std::vector<std::size_t> strayWrites;
};

// The host saves slot `slot`: the build routine fills the host's save block, the save worker
// writes the slot's files, `length` bytes of the block (GameSaveData 0x58).
Outcome save(std::int32_t slot, std::uint32_t length = gamemap::saveBlockSize);
// The host loads slot `slot`: the load worker reads it into the load buffer; on success the
// apply routine copies the loaded block into the live state.
Outcome load(std::int32_t slot);

// The save block the last save built (the host's own buffer).
const std::uint8_t* saveBlock();
// The host's load buffer: one save block, nothing more (a write past it crashes at once).
std::uint8_t* loadBuffer();
// Fills the load buffer with a pattern, so that any write into it shows.
void paintLoadBuffer();
bool loadBufferPainted();
std::uint32_t loadedLength();
// The 776 slot header bytes the host hands to a save.
std::vector<std::uint8_t> slotHeaderData();

// What the host noticed going wrong: an unexpected cipher key, endThread outside a worker, a
// negative write length, a save directory path too long for the host's buffer.
std::vector<std::string> problems();

} // namespace refhost::saves
