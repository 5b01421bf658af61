/*
 * Records which writer put which bytes into the host image, and answers at crash time which write
 * last touched an address. Writers take the mutex: names are copied once per source, and records
 * go into 4096-record chunks allocated on first use. Release stores of nameCount_, the chunk
 * pointers and count_ let the crash-time lastWrite read with acquire loads and no lock. Choice
 * ranks the candidates: the loader's start-up writes come first, then the records in order. Writes
 * that find no room are counted and their combined range is kept.
 */
#include "crash/WriteHistory.h"

#include "core/Log.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace hxza::crash {
namespace {

// Set by startRecording and cleared by stopRecording. PatchFileRecorder checks it through
// recording() before naming a source.
std::atomic<bool> recordingOn{false};

// Ranks the candidates for LastWrite: a write that shares a byte with the bytes asked about beats
// one just before them; among the first the later wins, among those just before the one ending
// nearest (the later on a tie). Candidates come in the order they were written.
class Choice {
public:
    Choice(std::uint64_t first, std::uint64_t last) : first_(first), last_(last) {}

    // True when the write [first, end) is the new choice; the caller then fills in who made it.
    bool offer(std::uint64_t first, std::uint64_t end) {
        // An empty write (size 0) is never chosen.
        if (first >= end) {
            return false;
        }
        // This is the overlap test of [first, end) with [first_, last_]. For example, with bytes
        // 0x100..0x104 asked about, a write [0xFC, 0x101) overlaps because 0xFC <= 0x104 and 0x100
        // < 0x101. A later overlapping write always replaces an earlier one.
        if (first <= last_ && first_ < end) {
            take(LastWrite::Place::At, first, end);
            return true;
        }
        // A write is taken here only if it ends within 16 bytes before first_, no overlapping
        // write has been chosen, and it ends no earlier than the current just-before choice. For
        // example, with 0x100 asked about, [0xF8, 0xFC) is kept over a later [0xF0, 0xF4), because
        // 0xF4 < 0xFC.
        if (end <= first_ && first_ - end < WriteHistory::justBefore && chosen_.place != LastWrite::Place::At &&
            (chosen_.place == LastWrite::Place::None || end >= chosen_.last + 1)) {
            take(LastWrite::Place::JustBefore, first, end);
            return true;
        }
        return false;
    }

    LastWrite& chosen() { return chosen_; }

private:
    void take(LastWrite::Place place, std::uint64_t first, std::uint64_t end) {
        // The choice is reset, so byLoader, by, line and unnamed from the previous choice do not
        // carry over to this one.
        chosen_ = LastWrite{};
        chosen_.place = place;
        chosen_.first = first;
        chosen_.last = end - 1;
    }

    std::uint64_t first_;
    std::uint64_t last_;
    LastWrite chosen_;
};

} // namespace

WriteHistory::~WriteHistory() {
    // clear frees the copied names. The chunks are freed after it.
    clear();
    for (auto& chunk : chunks_) {
        delete[] chunk.load(std::memory_order_relaxed);
    }
}

void WriteHistory::clear() noexcept {
    const std::lock_guard lock(writers_);
    // The chunks stay for the writes to come.
    count_.store(0, std::memory_order_release);
    dropped_.store(0, std::memory_order_relaxed);
    droppedFirst_.store(UINT64_MAX, std::memory_order_relaxed);
    droppedEnd_.store(0, std::memory_order_relaxed);
    namesFull_.store(false, std::memory_order_relaxed);
    for (std::size_t i = 0; i < nameCount_.load(std::memory_order_relaxed); ++i) {
        delete[] names_[i].text;
    }
    nameCount_.store(0, std::memory_order_release);
}

std::optional<WriteRecord> imageWrite(std::uint64_t offset, std::size_t size, std::size_t line, SourceId source,
                                      WriteKind kind) noexcept {
    // The whole write must end at or below 2^32. The check is written as size > offsets - offset
    // so the sum cannot overflow. For example, offset 0xFFFFFFF0 with size 0x20 is rejected.
    constexpr std::uint64_t offsets = std::uint64_t(1) << 32;
    if (offset >= offsets || size > offsets - offset) {
        return std::nullopt;
    }
    const auto clamped = static_cast<std::uint32_t>(line > UINT32_MAX ? UINT32_MAX : line);
    return WriteRecord{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size), clamped, source, kind};
}

SourceId WriteHistory::addSource(std::string_view name) noexcept {
    const std::lock_guard lock(writers_);
    const std::size_t index = nameCount_.load(std::memory_order_relaxed);
    // Past maxSources, or when allocation fails, the writer gets unnamedSource and namesFull_ is
    // set. Its writes are still recorded.
    char* text = index < maxSources ? new (std::nothrow) char[name.size() + 1] : nullptr;
    if (text == nullptr) {
        namesFull_.store(true, std::memory_order_relaxed);
        return unnamedSource;
    }
    std::memcpy(text, name.data(), name.size());
    text[name.size()] = '\0';
    names_[index] = {text, name.size()};
    // The release store comes after names_[index] is filled, so a reader that acquires nameCount_
    // sees the text.
    nameCount_.store(index + 1, std::memory_order_release);
    return static_cast<SourceId>(index);
}

void WriteHistory::append(std::span<const WriteRecord> writes) noexcept {
    const std::lock_guard lock(writers_);
    for (const WriteRecord& write : writes) {
        const std::size_t index = count_.load(std::memory_order_relaxed);
        // For example, record 5000 goes to chunk 1, slot 904. Writes past recordLimit_ get no slot
        // and are dropped.
        std::atomic<WriteRecord*>* slot = index < recordLimit_ ? &chunks_[index / chunkRecords] : nullptr;
        WriteRecord* chunk = slot ? slot->load(std::memory_order_relaxed) : nullptr;
        // Chunks are allocated on first use. If allocation fails, null is stored and the next
        // write tries again.
        if (slot && !chunk) {
            chunk = new (std::nothrow) WriteRecord[chunkRecords];
            slot->store(chunk, std::memory_order_release);
        }
        if (!chunk) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            // A size-0 write is counted but does not widen the dropped range.
            if (write.size != 0) {
                const std::uint64_t first = write.offset;
                droppedFirst_.store(std::min(droppedFirst_.load(std::memory_order_relaxed), first),
                                    std::memory_order_relaxed);
                droppedEnd_.store(std::max(droppedEnd_.load(std::memory_order_relaxed), first + write.size),
                                  std::memory_order_relaxed);
            }
            continue;
        }
        chunk[index % chunkRecords] = write;
        // The count is published only after the record is stored, so a reader never sees an
        // unwritten slot.
        count_.store(index + 1, std::memory_order_release);
    }
}

LastWrite WriteHistory::lastWrite(std::uint64_t first, std::uint64_t last,
                                  std::span<const host::StartupWrite> loaderWrites) const noexcept {
    Choice choice(first, last);
    // Loader writes are offered first because they precede every recorded write, and a later
    // overlapping write wins.
    for (const host::StartupWrite& write : loaderWrites) {
        if (choice.offer(write.offset, write.offset + write.size)) {
            choice.chosen().byLoader = true;
            choice.chosen().by = write.what;
        }
    }
    // count_ is read once. Its acquire pairs with append's release, so every chunk below it is
    // present.
    const std::size_t count = count_.load(std::memory_order_acquire);
    const std::size_t names = nameCount_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) {
        const WriteRecord* chunk = chunks_[i / chunkRecords].load(std::memory_order_acquire);
        const WriteRecord& write = chunk[i % chunkRecords];
        if (choice.offer(write.offset, std::uint64_t(write.offset) + write.size)) {
            LastWrite& chosen = choice.chosen();
            chosen.kind = write.kind;
            chosen.line = write.line;
            // unnamedSource, or any index not yet named, is reported as unnamed instead of
            // borrowing another writer's name.
            if (write.source < names) {
                chosen.by = std::string_view(names_[write.source].text, names_[write.source].size);
            } else {
                chosen.unnamed = true;
            }
        }
    }
    // Dropped writes came after every recorded one: any of them may have written these bytes last.
    LastWrite chosen = choice.chosen();
    // This is the same overlap test, applied to the combined range of all dropped writes.
    chosen.droppedMayCover = dropped() != 0 && droppedFirst_.load(std::memory_order_relaxed) <= last &&
                             first < droppedEnd_.load(std::memory_order_relaxed);
    return chosen;
}

WriteHistory& loaderHistory() noexcept {
    // Never destroyed: a crash while the process ends may still need it.
    static WriteHistory* const history = new WriteHistory;
    return *history;
}

bool recording() noexcept {
    return recordingOn.load(std::memory_order_acquire);
}

void startRecording() noexcept {
    // The history is created before recording turns on, so later calls find it already made.
    loaderHistory();
    recordingOn.store(true, std::memory_order_release);
}

void stopRecording() noexcept {
    recordingOn.store(false, std::memory_order_release);
}

SourceId addRecordedSource(std::string_view name) noexcept {
    // exchange lets only one thread, once, log the warning.
    static std::atomic<bool> warned{false};
    const SourceId source = loaderHistory().addSource(name);
    if (source == WriteHistory::unnamedSource && !warned.exchange(true)) {
        // Formatting or logging can throw. An exception leaving this noexcept function would
        // terminate the process.
        try {
            HXZA_LOG(warning) << fmt::format(
                "The crash report's record of who writes into the game is full ({} patch files and plug-ins): "
                "{} and later ones are not named in crash reports; their writes are reported as unrecorded.",
                WriteHistory::maxSources, name);
        } catch (...) {
            // The record goes on without the warning.
        }
    }
    return source;
}

void appendRecorded(std::span<const WriteRecord> writes) noexcept {
    static std::atomic<bool> warned{false};
    WriteHistory& history = loaderHistory();
    history.append(writes);
    if (history.dropped() != 0 && !warned.exchange(true)) {
        try {
            HXZA_LOG(warning) << fmt::format(
                "The crash report's record of writes into the game is full ({} writes): later writes are not "
                "recorded, and crash reports say where one may have changed the bytes they name.",
                WriteHistory::chunkRecords * WriteHistory::maxChunks);
        } catch (...) {
            // The record goes on without the warning.
        }
    }
}

PatchFileRecorder::PatchFileRecorder(std::string_view fileName) noexcept {
    // When not recording, source_ stays empty and wrote() does nothing.
    if (recording()) {
        source_ = addRecordedSource(fileName);
    }
}

PatchFileRecorder::~PatchFileRecorder() {
    // Lines still in the batch are appended when the recorder ends.
    flush();
}

void PatchFileRecorder::flush() noexcept {
    // Called when the 128-record batch fills and at destruction. The lock is taken once per batch.
    if (batched_ != 0) {
        appendRecorded(std::span(batch_.data(), batched_));
        batched_ = 0;
    }
}

} // namespace hxza::crash
