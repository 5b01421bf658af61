#pragma once
// The cosave's named sections: who reads and writes each one, the payloads moving between them
// and the file, and the file format itself.

#include <HXZAModLoader/ModLoader.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct CosaveSectionHandlers {
    SectionReader reader;
    SectionWriter writer;
    // The loader's own sections are read first after a load, so that a plug-in's reader always
    // finds the game's scans, seen list and stores of the save being loaded.
    bool builtin = false;
    // Who registered it, for the warning when another registration takes its name.
    std::string registrant;
};

// A plug-in's callback around saves and loads (hxza::onSaving, hxza::onLoaded).
struct SaveEventCallback {
    void (*function)(void* context);
    void* context;
    std::string registrant;
};

class CosaveRegistry {
public:
    // A name longer than the file's entries hold is saved and loaded under its first
    // cosave::maxNameBytes bytes; the registration logs a warning that it is cut. Names are
    // compared as they are saved: the first registration of a saved name stays, and a later one
    // is ignored with a warning that names both registrants.
    void registerSection(std::string name, SectionReader reader, SectionWriter writer,
                         std::string registrant = "a plug-in");
    // The same for the loader's own sections.
    void registerBuiltinSection(std::string name, SectionReader reader, SectionWriter writer);

    // Callbacks run in registration order: `saving` ones first thing when a save block is built,
    // `loaded` ones once a loaded block is applied and every reader has had its payload.
    void addSavingCallback(SaveEventCallback callback);
    void addLoadedCallback(SaveEventCallback callback);
    // Runs them. A callback that throws is logged with its registrant and the others still run;
    // false when one threw.
    bool notifySaving() noexcept;
    bool notifyLoaded() noexcept;

    // Save: replaces the payloads with what every registered writer returns. A writer that
    // throws is logged, and the save that follows fails, keeping the slot's previous files.
    void collectSections();
    // Load: hands every registered reader its payload, an empty one when the file had none: the
    // built-in sections first, then the plug-ins' sections, each group in name order. A reader
    // that throws is logged; the others still get theirs.
    void dispatchSections();

    // The cosave file image of the current payloads.
    ByteVector buildImage() const;
    enum class ParseResult { Ok, NotACosave, Truncated, UnsupportedVersion };
    // Replaces the payloads with those of a cosave file image, reading nothing outside it. On
    // any failure the payloads are left empty. `version` receives the file's version.
    ParseResult parseImage(const std::uint8_t* data, std::size_t size, std::uint32_t& version);

    // The cosave at `path` (that of slot `slot`, being loaded), into the payloads. A missing or
    // empty file is no failure: every section then reads as empty, and a missing one is logged.
    bool readCosaveFile(const std::string& path, std::int32_t slot);
    // The payloads as a cosave file at `path`: the slot's staged cosave, which the save worker
    // puts in place once every file of the slot is written.
    bool writeCosaveFile(const std::string& path);

    // Entered from the host through hook forwarders. Each guards itself: the host hears a
    // failure in its own terms, never an exception.
    void buildSaveBlockHook(std::uint8_t* block) noexcept;
    void applySaveBlockHook(const std::uint8_t* block) noexcept;
    void saveSlotThread() noexcept;
    void loadSlotThread() noexcept;

    // False when building the last save block or one of its writers threw.
    bool collectedWhole() const { return !collectFailed; }

    const std::map<std::string, ByteVector>& payloads() const { return payloadMap; }
    void clearPayloads() { payloadMap.clear(); }

private:
    void addSection(std::string name, CosaveSectionHandlers handlers);
    void dispatchGroup(bool builtin);
    // The workers' bodies: whether the slot was saved, or loaded.
    bool saveSlot();
    bool loadSlot();

    std::vector<SaveEventCallback> savingCallbacks;
    std::vector<SaveEventCallback> loadedCallbacks;
    // Both keyed by name in byte order, which is also the order of the file's entries.
    std::map<std::string, CosaveSectionHandlers> handlerMap;
    std::map<std::string, ByteVector> payloadMap;
    // Set when building the last save block or one of its writers threw: its payloads are not
    // whole, so that save is refused.
    bool collectFailed = false;
};
