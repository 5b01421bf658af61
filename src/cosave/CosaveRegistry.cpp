#include "cosave/CosaveRegistry.h"

#include "core/Guard.h"
#include "core/Log.h"
#include "cosave/CosaveFile.h"
#include "cosave/CosaveFormat.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

using namespace hxza;

namespace {

// The name a section's entry holds in the file, and so the name its payload comes back under.
std::string savedName(const std::string& name) {
    return name.substr(0, cosave::maxNameBytes);
}

} // namespace

void CosaveRegistry::registerSection(std::string name, SectionReader reader, SectionWriter writer,
                                     std::string registrant) {
    addSection(std::move(name), {std::move(reader), std::move(writer), false, std::move(registrant)});
}

void CosaveRegistry::registerBuiltinSection(std::string name, SectionReader reader, SectionWriter writer) {
    addSection(std::move(name), {std::move(reader), std::move(writer), true, "HXZAModLoader"});
}

void CosaveRegistry::addSection(std::string name, CosaveSectionHandlers handlers) {
    // Names that are saved alike sort together: a name cut when saved is a prefix of every name
    // saved as it, and one that is not cut is saved as itself only.
    const std::string saved = savedName(name);
    if (const auto first = handlerMap.lower_bound(saved);
        first != handlerMap.end() && savedName(first->first) == saved) {
        if (first->first == name) {
            HXZA_LOG(warning) << fmt::format(
                "Cosave section '{}' is registered twice, by {} and then by {}: the first registration stays, "
                "the second is ignored.",
                cosave::printableName(name), first->second.registrant, handlers.registrant);
        } else {
            HXZA_LOG(warning) << fmt::format(
                "Cosave section '{}' of {} is saved as '{}', as is '{}' of {}: the first registration stays, "
                "the second is ignored.",
                cosave::printableName(name), handlers.registrant, cosave::printableName(saved),
                cosave::printableName(first->first), first->second.registrant);
        }
        return;
    }
    const auto entry = handlerMap.try_emplace(std::move(name), std::move(handlers)).first;
    if (entry->first.size() > cosave::maxNameBytes) {
        HXZA_LOG(warning) << fmt::format(
            "Cosave section name '{}' has {} bytes; it is saved under its first {}: '{}'.",
            cosave::printableName(entry->first), entry->first.size(), cosave::maxNameBytes,
            cosave::printableName(saved));
    }
}

void CosaveRegistry::addSavingCallback(SaveEventCallback callback) {
    savingCallbacks.push_back(std::move(callback));
}

void CosaveRegistry::addLoadedCallback(SaveEventCallback callback) {
    loadedCallbacks.push_back(std::move(callback));
}

namespace {

bool runCallbacks(const std::vector<SaveEventCallback>& callbacks, std::string_view event) noexcept {
    bool whole = true;
    for (const SaveEventCallback& callback : callbacks) {
        try {
            callback.function(callback.context);
        } catch (...) {
            whole = false;
            try {
                logEntryFailure(fmt::format("The {} callback of {}", event, callback.registrant));
            } catch (...) {
                // Out of memory while naming it: the failure still counts.
            }
        }
    }
    return whole;
}

} // namespace

bool CosaveRegistry::notifySaving() noexcept {
    return runCallbacks(savingCallbacks, "saving");
}

bool CosaveRegistry::notifyLoaded() noexcept {
    return runCallbacks(loadedCallbacks, "loaded");
}

void CosaveRegistry::collectSections() {
    payloadMap.clear();
    collectFailed = false;
    for (const auto& [name, handlers] : handlerMap) {
        try {
            payloadMap[name] = handlers.writer();
        } catch (...) {
            logEntryFailure(fmt::format("Writing cosave section '{}'", cosave::printableName(name)));
            collectFailed = true;
        }
    }
}

void CosaveRegistry::dispatchSections() {
    dispatchGroup(true);
    dispatchGroup(false);
}

void CosaveRegistry::dispatchGroup(bool builtin) {
    for (const auto& [name, handlers] : handlerMap) {
        if (handlers.builtin != builtin) {
            continue;
        }
        try {
            // The payload map keeps its own copy: the reader gets one by value.
            handlers.reader(payloadMap[savedName(name)]);
        } catch (...) {
            logEntryFailure(fmt::format("Reading cosave section '{}'", cosave::printableName(name)));
        }
    }
}

ByteVector CosaveRegistry::buildImage() const {
    const std::size_t tableEnd = sizeof(cosave::FileHeader) + payloadMap.size() * sizeof(cosave::FileEntry);
    std::size_t size = tableEnd;
    for (const auto& entry : payloadMap) {
        size += cosave::padded(entry.second.size());
    }
    ByteVector image(size, 0); // zero: padding, reserved fields and name tails

    cosave::FileHeader header{};
    std::memcpy(header.magic, cosave::magic, sizeof(header.magic));
    header.version = cosave::currentVersion;
    header.count = static_cast<std::uint32_t>(payloadMap.size());
    std::memcpy(image.data(), &header, sizeof(header));

    std::size_t entryAt = sizeof(cosave::FileHeader);
    std::size_t payloadAt = tableEnd;
    for (const auto& [name, payload] : payloadMap) {
        cosave::FileEntry entry{};
        entry.length = static_cast<std::uint32_t>(payload.size());
        entry.offset = static_cast<std::uint32_t>(payloadAt);
        std::memcpy(entry.name, name.data(), std::min(name.size(), cosave::maxNameBytes));
        std::memcpy(image.data() + entryAt, &entry, sizeof(entry));
        if (!payload.empty()) {
            std::memcpy(image.data() + payloadAt, payload.data(), payload.size());
        }
        entryAt += sizeof(entry);
        payloadAt += cosave::padded(payload.size());
    }
    return image;
}

CosaveRegistry::ParseResult CosaveRegistry::parseImage(const std::uint8_t* data, std::size_t size,
                                                       std::uint32_t& version) {
    payloadMap.clear();
    const cosave::ImageLayout layout = cosave::readImageLayout(data, size);
    if (layout.headerRead) {
        version = layout.header.version;
    }
    switch (layout.status) {
    case cosave::ImageStatus::Ok:
        break;
    case cosave::ImageStatus::NotACosave:
        return ParseResult::NotACosave;
    case cosave::ImageStatus::UnsupportedVersion:
        return ParseResult::UnsupportedVersion;
    case cosave::ImageStatus::HeaderTruncated:
    case cosave::ImageStatus::TableTruncated:
    case cosave::ImageStatus::PayloadPastEnd:
        return ParseResult::Truncated;
    }
    for (const cosave::ImageEntry& entry : layout.entries) {
        // A name that occurs twice: the later entry wins.
        payloadMap[entry.name] = ByteVector(data + entry.offset, data + entry.offset + entry.length);
    }
    return ParseResult::Ok;
}
