/*
 * Keeps the cosave's section registrations keyed by their full names and matches them to file
 * entries by their saved names, which are cut to maxNameBytes. A load fills payloadMap through
 * parseImage, then dispatchSections hands each reader its payload. It also records in keptMap any
 * payload that no registration reads, or whose reader threw. A save runs collectSections, which
 * asks every writer and writes the kept payloads back unchanged, and then buildImage. keptMap
 * carries those payloads from one load to every save until the next load replaces it.
 */
#include "cosave/CosaveRegistry.h"

#include "core/Guard.h"
#include "core/Log.h"
#include "cosave/CosaveFile.h"
#include "cosave/CosaveFormat.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

using namespace hxza;

namespace {

// The name a section's entry holds in the file, and so the name its payload comes back under.
std::string savedName(const std::string& name) {
    // A 30-byte name is saved as its first 23 bytes; shorter names are saved whole.
    return name.substr(0, cosave::maxNameBytes);
}

} // namespace

void CosaveRegistry::registerSection(std::string name, SectionReader reader, SectionWriter writer,
                                     std::string registrant) {
    // Plug-in sections are dispatched after the built-in ones.
    addSection(std::move(name), {std::move(reader), std::move(writer), false, std::move(registrant)});
}

void CosaveRegistry::registerBuiltinSection(std::string name, SectionReader reader, SectionWriter writer) {
    addSection(std::move(name), {std::move(reader), std::move(writer), true, "HXZAModLoader"});
}

void CosaveRegistry::reserveSection(std::string name) {
    // A reserved entry holds only the name. Collecting and dispatching skip it, yet it blocks any
    // other registration of that saved name.
    addSection(std::move(name), {{}, {}, true, "HXZAModLoader", true});
}

namespace {

// The registration a name is saved as, if any. Names that are saved alike sort together: a name
// cut when saved is a prefix of every name saved as it, and one that is not cut is saved as
// itself only.
template <class Map>
auto holding(Map& handlers, const std::string& saved) {
    // lower_bound finds the first key not below `saved`. Any key that begins with `saved` sorts
    // there or after it, and any key between must begin with it too. So if some key is saved as
    // `saved`, the first one found is.
    const auto first = handlers.lower_bound(saved);
    return first != handlers.end() && savedName(first->first) == saved ? first : handlers.end();
}

} // namespace

std::optional<std::string> CosaveRegistry::holderOf(const std::string& name) const {
    // The caller's full name is cut first, so a long name finds whoever holds its saved form.
    const auto holder = holding(handlerMap, savedName(name));
    if (holder == handlerMap.end()) {
        return std::nullopt;
    }
    return holder->second.registrant;
}

// Takes a name already in saved form, as file entries and keptMap keys are.
bool CosaveRegistry::claimed(const std::string& saved) const {
    return holding(handlerMap, saved) != handlerMap.end();
}

void CosaveRegistry::addSection(std::string name, CosaveSectionHandlers handlers) {
    const std::string saved = savedName(name);
    // Two names sharing their first 23 bytes collide here even though the map would hold both as
    // different keys.
    if (const auto first = holding(handlerMap, saved); first != handlerMap.end()) {
        // Refused: the first registration's reader and writer stay, and the later one never runs.
        if (first->first == name) {
            HXZA_LOG(error) << fmt::format(
                "Cosave section '{}' is registered twice, by {} and then by {}: the first registration stays; "
                "the data of {} in it is neither saved nor loaded.",
                cosave::printableName(name), first->second.registrant, handlers.registrant, handlers.registrant);
        } else {
            HXZA_LOG(error) << fmt::format(
                "Cosave section '{}' of {} is saved as '{}', as is '{}' of {}: the first registration stays; "
                "the data of {} in it is neither saved nor loaded.",
                cosave::printableName(name), handlers.registrant, cosave::printableName(saved),
                cosave::printableName(first->first), first->second.registrant, handlers.registrant);
        }
        return;
    }
    // The insert always succeeds here: no key is saved as this name, so this full name is not a
    // key either.
    const auto entry = handlerMap.try_emplace(std::move(name), std::move(handlers)).first;
    // The warning comes only after a successful insert, so a refused name is not also reported as
    // cut.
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

bool runCallbacks(const std::vector<SaveEventCallback>& callbacks, std::string_view event,
                  std::vector<std::string>& failed) noexcept {
    // Each callback gets the context it was registered with. One that throws is caught, so the
    // later ones still run in order.
    bool whole = true;
    for (const SaveEventCallback& callback : callbacks) {
        try {
            callback.function(callback.context);
        } catch (...) {
            whole = false;
            try {
                // Naming the failure may itself throw; the inner catch keeps the function
                // noexcept.
                logEntryFailure(fmt::format("The {} callback of {}", event, callback.registrant));
                failed.push_back(callback.registrant);
            } catch (...) {
                // Out of memory while naming it: the failure still counts.
            }
        }
    }
    return whole;
}

std::string quotedNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += fmt::format("{}'{}'", text.empty() ? "" : ", ", cosave::printableName(name));
    }
    return text;
}

} // namespace

bool CosaveRegistry::notifySaving(std::vector<std::string>& failed) noexcept {
    return runCallbacks(savingCallbacks, "saving", failed);
}

bool CosaveRegistry::notifyLoaded() noexcept {
    // The registrants that failed are collected only to satisfy runCallbacks and then dropped.
    std::vector<std::string> failed;
    return runCallbacks(loadedCallbacks, "loaded", failed);
}

void CosaveRegistry::noteCollectFailure(std::string what) noexcept {
    // The flag is set before the push_back, which can throw, so the save is refused even if the
    // reason is lost.
    collectFailed = true;
    try {
        collectProblems.push_back(std::move(what));
    } catch (...) {
        // The save is refused all the same; only the reason goes unsaid.
    }
}

void CosaveRegistry::collectSections() {
    // Each save starts from empty payloads and problems, so nothing from the last collection or
    // load leaks in.
    payloadMap.clear();
    collectFailed = false;
    collectProblems.clear();
    std::vector<cosave::KeptSection> kept;
    for (const auto& [name, handlers] : handlerMap) {
        if (handlers.reserved) {
            continue;
        }
        // A payload its reader failed on goes back as it was: the plug-in's state did not come from it.
        if (const auto failed = keptMap.find(savedName(name));
            failed != keptMap.end() && failed->second.reason == cosave::KeptReason::ReaderFailed) {
            payloadMap[name] = failed->second.payload;
            kept.push_back({failed->first, failed->second.reason});
            continue;
        }
        try {
            // Stored under the full registered name; buildImage's writer cuts it to maxNameBytes
            // when the file is written.
            payloadMap[name] = handlers.writer();
        } catch (...) {
            noteCollectFailure(fmt::format("the cosave section '{}' of {} could not be written",
                                           cosave::printableName(name), handlers.registrant));
            HXZA_LOG(error) << fmt::format("Writing cosave section '{}' of {} failed: {}", cosave::printableName(name),
                                           handlers.registrant, currentExceptionText());
        }
    }
    for (const auto& [saved, section] : keptMap) {
        // A payload no one read is written back only while no registration claims its saved name.
        // A plug-in that registers it later supplies the data through its writer instead.
        if (section.reason == cosave::KeptReason::NoReader && !claimed(saved)) {
            payloadMap[saved] = section.payload;
            kept.push_back({saved, section.reason});
        }
    }
    if (!kept.empty()) {
        // The names and reasons of what was carried over go in their own reserved section.
        payloadMap[std::string(cosave::keptSectionsName)] = cosave::keptSectionsPayload(kept);
    }
}

void CosaveRegistry::dispatchSections() {
    // The payloads of the save being loaded replace what the last load kept.
    std::map<std::string, KeptPayload> kept;
    std::vector<std::string> unread;
    // An entry no registration claims becomes a NoReader kept payload, so the next save still
    // writes it.
    for (const auto& [name, payload] : payloadMap) {
        if (!claimed(name)) {
            kept.emplace(name, KeptPayload{payload, cosave::KeptReason::NoReader});
            unread.push_back(name);
        }
    }
    if (!unread.empty()) {
        // With no path recorded for the loaded cosave, the message falls back to a generic phrase.
        HXZA_LOG(info) << fmt::format(
            "Cosave {} holds sections that no loaded plug-in reads: {}. They are kept and saved again unchanged "
            "until another save is loaded.",
            loadedCosave.empty() ? "of the loaded save" : loadedCosave, quotedNames(unread));
    }
    // The built-in group goes first, so plug-in readers find the loader's own state already
    // loaded.
    dispatchGroup(true, kept);
    dispatchGroup(false, kept);
    // The whole map is replaced, so payloads kept from an earlier load are dropped once another
    // save is loaded.
    keptMap = std::move(kept);
}

void CosaveRegistry::dispatchGroup(bool builtin, std::map<std::string, KeptPayload>& kept) {
    for (const auto& [name, handlers] : handlerMap) {
        if (handlers.builtin != builtin || handlers.reserved) {
            continue;
        }
        const std::string saved = savedName(name);
        // Checked before the read, because operator[] below inserts an empty payload for a missing
        // name. The reader then gets an empty payload and stored records that the file had none.
        const bool stored = payloadMap.count(saved) != 0;
        try {
            // The payload map keeps its own copy: the reader gets one by value.
            handlers.reader(payloadMap[saved]);
        } catch (...) {
            try {
                const std::string what = currentExceptionText();
                // Only data the file really held is kept; with none, the next save writes whatever
                // the writer returns.
                if (stored) {
                    kept.insert_or_assign(saved, KeptPayload{payloadMap[saved], cosave::KeptReason::ReaderFailed});
                }
                HXZA_LOG(error) << fmt::format(
                    "Reading cosave section '{}' of {} failed: {}. {}", cosave::printableName(name),
                    handlers.registrant, what,
                    stored ? "Its saved data is kept and saved again unchanged until another save is loaded."
                           : "The save held no data for it.");
            } catch (...) {
                // Out of memory while keeping it: the next save writes what the writer returns.
            }
        }
    }
}

ByteVector CosaveRegistry::buildImage() const {
    return cosave::buildImage(payloadMap);
}

CosaveRegistry::ParseResult CosaveRegistry::parseImage(const std::uint8_t* data, std::size_t size,
                                                       std::uint32_t& version) {
    // Cleared first, so every refused image leaves the payloads empty.
    payloadMap.clear();
    const cosave::ImageLayout layout = cosave::readImageLayout(data, size);
    // `version` is written only when the whole header was read; otherwise the caller's value
    // stays.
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
    // The three truncation statuses all come back to the caller as Truncated.
    case cosave::ImageStatus::TableTruncated:
    case cosave::ImageStatus::PayloadPastEnd:
        return ParseResult::Truncated;
    }
    // readImageLayout has checked every range against `size`, so each copy stays inside `data`.
    // Entries are read in table order, so of two with one name the later one's payload stays.
    for (const cosave::ImageEntry& entry : layout.entries) {
        // A name that occurs twice: the later entry wins.
        payloadMap[entry.name] = ByteVector(data + entry.offset, data + entry.offset + entry.length);
    }
    return ParseResult::Ok;
}
