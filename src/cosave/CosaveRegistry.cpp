#include "cosave/CosaveRegistry.h"

#include "core/Guard.h"
#include "core/Log.h"
#include "cosave/CosaveFile.h"
#include "cosave/CosaveFormat.h"

#include <algorithm>
#include <cstring>

using namespace hxza;

namespace {

// The name a section's entry holds in the file, and so the name its payload comes back under.
std::string savedName(const std::string& name) {
    return name.substr(0, cosave::maxNameBytes);
}

} // namespace

void CosaveRegistry::registerSection(std::string name, SectionReader reader, SectionWriter writer) {
    addSection(std::move(name), {std::move(reader), std::move(writer), false});
}

void CosaveRegistry::registerBuiltinSection(std::string name, SectionReader reader, SectionWriter writer) {
    addSection(std::move(name), {std::move(reader), std::move(writer), true});
}

void CosaveRegistry::addSection(std::string name, CosaveSectionHandlers handlers) {
    const auto [entry, added] = handlerMap.try_emplace(std::move(name), std::move(handlers));
    if (added && entry->first.size() > cosave::maxNameBytes) {
        HXZA_LOG(warning) << fmt::format(
            "Cosave section name '{}' has {} bytes; it is saved under its first {}: '{}'.",
            cosave::printableName(entry->first), entry->first.size(), cosave::maxNameBytes,
            cosave::printableName(savedName(entry->first)));
    }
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
