#include "cosave/CosaveRegistry.h"

#include "core/Guard.h"
#include "cosave/CosaveFile.h"
#include "cosave/CosaveFormat.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

using namespace hxza;

void CosaveRegistry::registerSection(std::string name, SectionReader reader, SectionWriter writer) {
    handlerMap.try_emplace(std::move(name), CosaveSectionHandlers{std::move(reader), std::move(writer)});
}

void CosaveRegistry::collectSections() {
    payloadMap.clear();
    for (const auto& [name, handlers] : handlerMap) {
        payloadMap[name] = handlers.writer();
    }
}

void CosaveRegistry::dispatchSections() {
    for (const auto& section : handlerMap) {
        // The payload map keeps its own copy: the reader gets one by value. A reader that fails
        // (a plug-in's, say) is logged, and the sections after it are still restored: the host
        // has taken the load as done by now.
        const std::string& name = section.first;
        guarded(fmt::format("Reading the cosave section {}", name), [&] { section.second.reader(payloadMap[name]); });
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
