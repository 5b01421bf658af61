#pragma once
// Who wrote which bytes of the host image: every patch-file line and every plug-in's patchBytes,
// redirectCall and redirectJump, in the order they were made, so that a crash report can name
// the patch file and line (or the plug-in, or the loader's own start-up write) behind the bytes
// that crashed. Recorded during normal running; read by the crash handler without a lock and
// without allocating.

#include "host/layout/StartupWrites.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

namespace hxza::crash {

// How the bytes reached the host image.
enum class WriteKind : std::uint8_t {
    PatchLine,    // a line of a patch file
    PatchBytes,   // a plug-in's patchBytes
    RedirectCall, // a plug-in's redirectCall
    RedirectJump, // a plug-in's redirectJump
};

// Who named a writer: an index into the history's names.
using SourceId = std::uint16_t;

// 16 bytes, as a start-up with a large patch folder records one per line and every page of the
// record is fresh memory. A host offset fits 32 bits: an executable image is smaller than 4 GB
// (its size is a 32-bit field), and a write outside the image is never named at a crash.
struct WriteRecord {
    std::uint32_t offset; // host offset of the first byte
    std::uint32_t size;
    std::uint32_t line;   // the patch file's line number; 0 for a plug-in's write
    SourceId source;      // the patch file or module, from WriteHistory::addSource
    WriteKind kind;
};
static_assert(sizeof(WriteRecord) == 16);

// A write into the host image as the history records it; none for one that ends past the 32-bit
// offsets of any image.
std::optional<WriteRecord> imageWrite(std::uint64_t offset, std::size_t size, std::size_t line, SourceId source,
                                      WriteKind kind) noexcept;

// The write behind some host bytes, as the crash report names it.
struct LastWrite {
    enum class Place : std::uint8_t {
        None,       // nothing the loader knows of: the game's own bytes
        At,         // the write shares a byte with the bytes asked about
        JustBefore, // the nearest write ends at most justBefore bytes before them
    };
    Place place = Place::None;
    bool byLoader = false;            // one of the loader's own start-up writes
    WriteKind kind = WriteKind::PatchLine;
    std::string_view by;              // patch file or module name; for the loader, what it wrote
    std::uint32_t line = 0;
    std::uint64_t first = 0;          // host offsets of the first and the last byte written
    std::uint64_t last = 0;
    bool unnamed = false;             // its writer came after the record of names was full
    bool droppedMayCover = false;     // a write the record had no room for may have come later
};

class WriteHistory {
public:
    static constexpr std::size_t maxSources = 1024;
    static constexpr std::size_t chunkRecords = 4096;
    static constexpr std::size_t maxChunks = 1024;
    // A write that ends this close before an instruction can have broken it: the longest x86-64
    // instruction is 15 bytes.
    static constexpr std::uint64_t justBefore = 16;

    // `recordLimit`: how many writes the record holds, at most chunkRecords * maxChunks (smaller to
    // test what happens when it is full).
    explicit WriteHistory(std::size_t recordLimit = chunkRecords * maxChunks) noexcept
        : recordLimit_(recordLimit < chunkRecords * maxChunks ? recordLimit : chunkRecords * maxChunks) {}
    ~WriteHistory();
    WriteHistory(const WriteHistory&) = delete;
    WriteHistory& operator=(const WriteHistory&) = delete;

    // The source of the writers that found the record of names full: their writes are still
    // recorded, so that the report never names an earlier writer of the same bytes in their place.
    static constexpr SourceId unnamedSource = UINT16_MAX;

    // Names a writer (a patch file, a plug-in's module): the name's index, or unnamedSource when
    // no room is left for it.
    SourceId addSource(std::string_view name) noexcept;

    // Appends writes in the order they were made; safe from any thread. What finds no room is
    // dropped and counted, and the bytes it wrote remembered as bytes a dropped write may cover.
    void append(std::span<const WriteRecord> writes) noexcept;

    // The latest write that shares a byte with host offsets [first, last] (an instruction), else
    // the nearest one ending just before `first`. `loaderWrites` are the loader's own start-up
    // writes, which precede every recorded one. Takes no lock and allocates nothing; writes
    // appended meanwhile may be missed.
    LastWrite lastWrite(std::uint64_t first, std::uint64_t last,
                        std::span<const host::StartupWrite> loaderWrites) const noexcept;
    LastWrite lastWrite(std::uint64_t offset, std::span<const host::StartupWrite> loaderWrites) const noexcept {
        return lastWrite(offset, offset, loaderWrites);
    }

    // Forgets every write and name (keeping the memory for the writes to come), to measure
    // recording afresh. Never while the game runs: a crash report reading at the same time would
    // meet freed names.
    void clear() noexcept;

    std::size_t size() const noexcept { return count_.load(std::memory_order_acquire); }
    std::size_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }
    bool namesFull() const noexcept { return namesFull_.load(std::memory_order_relaxed); }

private:
    struct Name {
        const char* text;
        std::size_t size;
    };

    std::size_t recordLimit_;
    std::mutex writers_;
    std::array<Name, maxSources> names_{};
    std::atomic<std::size_t> nameCount_{0};
    std::array<std::atomic<WriteRecord*>, maxChunks> chunks_{};
    std::atomic<std::size_t> count_{0};
    std::atomic<std::size_t> dropped_{0};
    std::atomic<bool> namesFull_{false};
    // Host offsets [droppedFirst_, droppedEnd_) hold every byte a dropped write wrote.
    std::atomic<std::uint64_t> droppedFirst_{UINT64_MAX};
    std::atomic<std::uint64_t> droppedEnd_{0};
};

// The loader's own history. It records only after startRecording(), which the crash report's
// start-up step calls: with crash reports off, recording costs nothing.
WriteHistory& loaderHistory() noexcept;
bool recording() noexcept;
void startRecording() noexcept;
// Ends recording again; for measurements that compare with recording off.
void stopRecording() noexcept;

// A writer of the loader's history, named for the report: loaderHistory().addSource, and the first
// writer that finds the record of names full is a warning in the log (once).
SourceId addRecordedSource(std::string_view name) noexcept;
// Appends to the loader's history; the first write that finds no room is a warning (once).
void appendRecorded(std::span<const WriteRecord> writes) noexcept;

// Records the lines of one patch file as they are applied, in batches: a line costs a copy into
// the batch, and the history's lock is taken once per batch.
class PatchFileRecorder {
public:
    // `fileName` as the log names the file in its "[file:line]" messages.
    explicit PatchFileRecorder(std::string_view fileName) noexcept;
    ~PatchFileRecorder();
    PatchFileRecorder(const PatchFileRecorder&) = delete;
    PatchFileRecorder& operator=(const PatchFileRecorder&) = delete;

    void wrote(std::size_t line, std::uint64_t offset, std::size_t size) noexcept {
        if (!source_) {
            return;
        }
        if (const auto write = imageWrite(offset, size, line, *source_, WriteKind::PatchLine)) {
            batch_[batched_++] = *write;
            if (batched_ == batch_.size()) {
                flush();
            }
        }
    }

private:
    void flush() noexcept;

    std::optional<SourceId> source_;
    std::array<WriteRecord, 128> batch_;
    std::size_t batched_ = 0;
};

} // namespace hxza::crash
