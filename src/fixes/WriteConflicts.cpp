/*
 * Start-up writes to the host image are recorded here in a WrittenRanges of Write entries, and a
 * warning is logged whenever a write covers bytes last written by a different writer. Writers are
 * identified by (role, name) pairs, each mapped to an index into writers_. Warnings are capped per
 * (later, earlier) pair of writers, and the rest are only counted for logUnlisted. One mutex
 * guards all state, so `add` locks by itself and callers must not hold the lock when calling it.
 */
#include "fixes/WriteConflicts.h"

#include "core/Log.h"

namespace hxza::fixes {
namespace {

// Only plug-in writes reach this through describe; a PatchLine kind gets the generic text.
std::string_view primitiveName(crash::WriteKind kind) {
    switch (kind) {
    case crash::WriteKind::PatchBytes:
        return "patchBytes";
    case crash::WriteKind::RedirectCall:
        return "redirectCall";
    case crash::WriteKind::RedirectJump:
        return "redirectJump";
    case crash::WriteKind::PatchLine:
        break;
    }
    return "a patch line";
}

} // namespace

void WriteConflicts::loaderWrote(const host::StartupWrite& write) {
    // `add` is called before taking the lock: std::mutex is not recursive, so calling it under the
    // lock would deadlock.
    const WriterId writer = add(Role::Loader, write.what);
    const std::lock_guard lock(mutex_);
    // Loader writes come before any other, so there is nothing earlier to report.
    written_.write(write.offset, write.offset + write.size, Write{writer, crash::WriteKind::PatchBytes, 0},
                   [](std::uint64_t, std::uint64_t, const Write&) {});
}

WriteConflicts::WriterId WriteConflicts::add(Role role, std::string_view name) {
    const std::lock_guard lock(mutex_);
    // The new id is the current size, so writers_[id] matches once pushed; a repeated (role, name)
    // gets its existing id back.
    const auto [it, added] = byName_.try_emplace({role, std::string(name)}, static_cast<WriterId>(writers_.size()));
    if (added) {
        writers_.push_back({role, std::string(name)});
    }
    return it->second;
}

WriteConflicts::WriterId WriteConflicts::patchFile(std::string_view name) {
    return add(Role::PatchFile, name);
}

WriteConflicts::WriterId WriteConflicts::plugin(std::string_view name) {
    return add(Role::Plugin, name);
}

std::string WriteConflicts::writerName(WriterId id) const {
    const Writer& writer = writers_[id];
    return writer.role == Role::Loader ? fmt::format("the loader's {}", writer.name) : writer.name;
}

// The writer, and where it says what it wrote: a patch file's line, a plug-in's primitive.
std::string WriteConflicts::describe(const Write& write) const {
    switch (writers_[write.writer].role) {
    case Role::Loader:
        break;
    case Role::PatchFile:
        return fmt::format("{}:{}", writerName(write.writer), write.line);
    case Role::Plugin:
        return fmt::format("{} with {}", writerName(write.writer), primitiveName(write.kind));
    }
    return writerName(write.writer);
}

void WriteConflicts::wrote(WriterId writer, crash::WriteKind kind, std::uint32_t line, std::uint64_t offset,
                           std::uint64_t size) {
    const std::lock_guard lock(mutex_);
    const Write write{writer, kind, line};
    written_.write(offset, offset + size, write, [&](std::uint64_t from, std::uint64_t to, const Write& earlier) {
        // A writer overwriting its own bytes is not a conflict.
        if (earlier.writer == writer) {
            return;
        }
        ++found_;
        // For example, the ninth conflict of one pair is counted but not logged; logUnlisted
        // reports it later.
        if (++perPair_[{writer, earlier.writer}] <= listedPerPair) {
            HXZA_LOG(warning) << fmt::format("Write conflict at {}: {} overwrites {} (the later write stays)",
                                             rangeText(from, to), describe(write), describe(earlier));
        }
    });
}

void WriteConflicts::forget() {
    const std::lock_guard lock(mutex_);
    // Only the ranges are cleared; found_ and perPair_ keep their values.
    written_.clear();
}

std::size_t WriteConflicts::found() const {
    const std::lock_guard lock(mutex_);
    return found_;
}

void WriteConflicts::logUnlisted() const {
    const std::lock_guard lock(mutex_);
    for (const auto& [pair, count] : perPair_) {
        if (count > listedPerPair) {
            HXZA_LOG(warning) << fmt::format("Write conflicts of {} over {}: {} in all, the first {} listed above",
                                             writerName(pair.first), writerName(pair.second), count,
                                             listedPerPair);
        }
    }
}

} // namespace hxza::fixes
