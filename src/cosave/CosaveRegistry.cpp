#include "cosave/CosaveRegistry.h"

#include "cosave/CosaveFormat.h"

#include <algorithm>
#include <cstring>
#include <iterator>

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
    for (const auto& [name, handlers] : handlerMap) {
        // The payload map keeps its own copy: the reader gets one by value.
        handlers.reader(payloadMap[name]);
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
    if (size < sizeof(cosave::magic) || std::memcmp(data, cosave::magic, sizeof(cosave::magic)) != 0) {
        return ParseResult::NotACosave;
    }
    cosave::FileHeader header{};
    if (size < sizeof(header)) {
        return ParseResult::Truncated;
    }
    std::memcpy(&header, data, sizeof(header));
    version = header.version;
    if (header.version > cosave::currentVersion) {
        return ParseResult::UnsupportedVersion;
    }
    // Every entry and every payload must lie inside the bytes read; a file that claims more
    // is damaged, and the load is refused rather than guessed at.
    if (header.count > (size - sizeof(header)) / sizeof(cosave::FileEntry)) {
        return ParseResult::Truncated;
    }
    std::map<std::string, ByteVector> loaded;
    for (std::uint32_t i = 0; i < header.count; ++i) {
        cosave::FileEntry entry{};
        std::memcpy(&entry, data + sizeof(header) + std::size_t(i) * sizeof(entry), sizeof(entry));
        if (entry.offset > size || entry.length > size - entry.offset) {
            return ParseResult::Truncated;
        }
        const std::string name(entry.name, std::find(std::begin(entry.name), std::end(entry.name), '\0'));
        // A name that occurs twice: the later entry wins.
        loaded[name] = ByteVector(data + entry.offset, data + entry.offset + entry.length);
    }
    payloadMap = std::move(loaded);
    return ParseResult::Ok;
}
