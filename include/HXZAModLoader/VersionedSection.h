#pragma once
// A cosave section that carries its format's version, so that a plug-in can change what it saves
// and still read the saves its earlier versions made:
//
//     hxza::registerVersionedSection(*loader, {
//         .name = "myPlugin",
//         .version = 2,                                        // what `write` produces
//         .write = [] { return bytesOfState(); },
//         .readers = {{1, &readVersion1}, {2, &readVersion2}}, // one per version it can read
//         .nothingSaved = [] { resetState(); },
//     });
//
// The payload is the version as an unsigned 32-bit little-endian number (4 bytes), then the bytes
// `write` returned. After every load exactly one of the section's functions runs:
//
// - the reader of the payload's version, with the bytes after the version;
// - `nothingSaved` when the save holds no payload (a new game, or a save made before the plug-in
//   was installed), and also when it holds one no reader takes, which is logged at warning:
//   - a version newer than `version` (a save made by a later release of the plug-in): the payload
//     is kept as it is and every save written after this load stores it unchanged, in place of
//     what `write` returns, so the later release still finds its data. Loading another save ends
//     that;
//   - an older version without a reader, or a payload too short to hold a version: it is read as
//     nothing saved, and the next save writes the current version.
//
// A reader or writer that throws is logged by the loader with the section's name (a throwing
// writer fails that save, and the slot keeps its previous one).
#include <HXZAModLoader/Log.h>
#include <HXZAModLoader/Logger.h>
#include <HXZAModLoader/ModLoader.h>
#include <HXZAModLoader/Payload.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace hxza {

// A section's readers get the bytes of the payload after its version number (SectionBytes, from
// Payload.h, whose ByteReader reads them).
struct VersionedSection {
    std::string name;
    std::uint32_t version = 1;
    std::function<ByteVector()> write;
    std::map<std::uint32_t, std::function<void(SectionBytes)>> readers;
    std::function<void()> nothingSaved;
};

namespace sections {

inline constexpr std::size_t versionBytes = 4;

struct VersionedState {
    VersionedSection section;
    ByteVector kept; // a newer version's payload from the last load, written back by every save
};

inline void warn(const VersionedSection& section, const std::string& text) {
    try {
        logMessage(LogLevel::Warning, formatText("Cosave section '{}': {}", section.name, text).c_str());
    } catch (...) {
    }
}

inline void read(VersionedState& state, ByteVector payload) {
    const VersionedSection& section = state.section;
    state.kept.clear();
    const auto nothing = [&] {
        if (section.nothingSaved) {
            section.nothingSaved();
        }
    };
    if (payload.empty()) {
        nothing();
        return;
    }
    if (payload.size() < versionBytes) {
        warn(section, formatText("its {} bytes are too few to hold a version; read as nothing saved", payload.size()));
        nothing();
        return;
    }
    const auto version = ByteReader(payload).read<std::uint32_t>();
    if (const auto reader = section.readers.find(version); reader != section.readers.end() && reader->second) {
        reader->second(SectionBytes(payload).subspan(versionBytes));
        return;
    }
    if (version > section.version) {
        warn(section, formatText("version {} is newer than this plug-in reads (up to {}); it is kept unchanged "
                                 "and saved again as it is until another save is loaded",
                                 version, section.version));
        state.kept = std::move(payload);
    } else {
        warn(section, formatText("version {} can no longer be read; read as nothing saved", version));
    }
    nothing();
}

inline ByteVector write(const VersionedState& state) {
    if (!state.kept.empty()) {
        return state.kept;
    }
    ByteWriter payload;
    payload.write(state.section.version);
    if (state.section.write) {
        payload.writeBytes(state.section.write());
    }
    return payload.take();
}

} // namespace sections

// Registers `section` with the loader (HXZAModLoader::registerSection under section.name).
inline void registerVersionedSection(HXZAModLoader& loader, VersionedSection section) {
    const auto state = std::make_shared<sections::VersionedState>();
    std::string name = section.name;
    state->section = std::move(section);
    loader.registerSection(
        std::move(name), [state](ByteVector payload) { sections::read(*state, std::move(payload)); },
        [state] { return sections::write(*state); });
}

} // namespace hxza
