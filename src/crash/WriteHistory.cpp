#include "crash/WriteHistory.h"

#include <cstring>
#include <new>

namespace hxza::crash {
namespace {

std::atomic<bool> recordingOn{false};

// Ranks the candidates for LastWrite: a covering write beats one just before; among covering
// writes the later wins, among those just before the one ending nearest (the later on a tie).
// Candidates come in the order they were written.
class Choice {
public:
    explicit Choice(std::uint64_t offset) : offset_(offset) {}

    // True when the write [first, end) is the new choice; the caller then fills in who made it.
    bool offer(std::uint64_t first, std::uint64_t end) {
        if (first >= end) {
            return false;
        }
        if (first <= offset_ && offset_ < end) {
            take(LastWrite::Place::At, first, end);
            return true;
        }
        if (end <= offset_ && offset_ - end < WriteHistory::justBefore && chosen_.place != LastWrite::Place::At &&
            (chosen_.place == LastWrite::Place::None || end >= chosen_.last + 1)) {
            take(LastWrite::Place::JustBefore, first, end);
            return true;
        }
        return false;
    }

    LastWrite& chosen() { return chosen_; }

private:
    void take(LastWrite::Place place, std::uint64_t first, std::uint64_t end) {
        chosen_ = LastWrite{};
        chosen_.place = place;
        chosen_.first = first;
        chosen_.last = end - 1;
    }

    std::uint64_t offset_;
    LastWrite chosen_;
};

} // namespace

WriteHistory::~WriteHistory() {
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
    for (std::size_t i = 0; i < nameCount_.load(std::memory_order_relaxed); ++i) {
        delete[] names_[i].text;
    }
    nameCount_.store(0, std::memory_order_release);
}

std::optional<std::uint32_t> WriteHistory::addSource(std::string_view name) noexcept {
    const std::lock_guard lock(writers_);
    const std::size_t index = nameCount_.load(std::memory_order_relaxed);
    if (index == maxSources) {
        return std::nullopt;
    }
    char* text = new (std::nothrow) char[name.size() + 1];
    if (text == nullptr) {
        return std::nullopt;
    }
    std::memcpy(text, name.data(), name.size());
    text[name.size()] = '\0';
    names_[index] = {text, name.size()};
    nameCount_.store(index + 1, std::memory_order_release);
    return static_cast<std::uint32_t>(index);
}

void WriteHistory::append(std::span<const WriteRecord> writes) noexcept {
    const std::lock_guard lock(writers_);
    for (const WriteRecord& write : writes) {
        const std::size_t index = count_.load(std::memory_order_relaxed);
        std::atomic<WriteRecord*>* slot = index / chunkRecords < maxChunks ? &chunks_[index / chunkRecords] : nullptr;
        WriteRecord* chunk = slot ? slot->load(std::memory_order_relaxed) : nullptr;
        if (slot && !chunk) {
            chunk = new (std::nothrow) WriteRecord[chunkRecords];
            slot->store(chunk, std::memory_order_release);
        }
        if (!chunk) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        chunk[index % chunkRecords] = write;
        count_.store(index + 1, std::memory_order_release);
    }
}

LastWrite WriteHistory::lastWrite(std::uint64_t offset, std::span<const host::StartupWrite> loaderWrites) const noexcept {
    Choice choice(offset);
    for (const host::StartupWrite& write : loaderWrites) {
        if (choice.offer(write.offset, write.offset + write.size)) {
            choice.chosen().byLoader = true;
            choice.chosen().by = write.what;
        }
    }
    const std::size_t count = count_.load(std::memory_order_acquire);
    const std::size_t names = nameCount_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) {
        const WriteRecord* chunk = chunks_[i / chunkRecords].load(std::memory_order_acquire);
        const WriteRecord& write = chunk[i % chunkRecords];
        if (choice.offer(write.offset, write.offset + write.size)) {
            LastWrite& chosen = choice.chosen();
            chosen.kind = write.kind;
            chosen.line = write.line;
            if (write.source < names) {
                chosen.by = std::string_view(names_[write.source].text, names_[write.source].size);
            }
        }
    }
    return choice.chosen();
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
    loaderHistory();
    recordingOn.store(true, std::memory_order_release);
}

void stopRecording() noexcept {
    recordingOn.store(false, std::memory_order_release);
}

PatchFileRecorder::PatchFileRecorder(std::string_view fileName) noexcept {
    if (recording()) {
        source_ = loaderHistory().addSource(fileName);
    }
}

PatchFileRecorder::~PatchFileRecorder() {
    flush();
}

void PatchFileRecorder::flush() noexcept {
    if (batched_ != 0) {
        loaderHistory().append(std::span(batch_.data(), batched_));
        batched_ = 0;
    }
}

} // namespace hxza::crash
