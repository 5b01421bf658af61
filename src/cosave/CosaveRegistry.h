#pragma once
// The cosave's named sections: who reads and writes each one, the payloads moving between them
// and the file, and the file format itself.

#include "cosave/KeptSections.h"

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
    // Who registered it, as the log names it ("HXZAModLoader", "Econ (Econ.dll)"): for the lines
    // about its failures and about another registration of its name.
    std::string registrant;
    // A section the save worker fills in itself (reserveSection): it has no reader or writer.
    bool reserved = false;
};

// A loaded payload that every later save writes back as it was loaded.
struct KeptPayload {
    ByteVector payload;
    hxza::cosave::KeptReason reason;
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
    // is refused with an error line that names both registrants and whose data goes unsaved.
    void registerSection(std::string name, SectionReader reader, SectionWriter writer,
                         std::string registrant = "a plug-in");
    // The same for the loader's own sections.
    void registerBuiltinSection(std::string name, SectionReader reader, SectionWriter writer);
    // A name the save worker fills in itself: no reader or writer runs for it, and no plug-in
    // can take it.
    void reserveSection(std::string name);

    // Who holds the section saved as `name` is (its first cosave::maxNameBytes bytes), as the
    // log names registrants; none when nobody registered it.
    std::optional<std::string> holderOf(const std::string& name) const;

    // Callbacks run in registration order: `saving` ones first thing when a save block is built,
    // `loaded` ones once a loaded block is applied and every reader has had its payload.
    void addSavingCallback(SaveEventCallback callback);
    void addLoadedCallback(SaveEventCallback callback);
    // Runs them. A callback that throws is logged with its registrant and the others still run;
    // false when one threw, and `failed` gets the registrants of those that threw.
    bool notifySaving(std::vector<std::string>& failed) noexcept;
    bool notifyLoaded() noexcept;

    // Save: replaces the payloads with what every registered writer returns, and adds back what
    // the last load kept (keptPayloads), with the "keptSections" section that lists it. A writer
    // that throws is logged, and the save that follows fails, keeping the slot's previous files.
    void collectSections();
    // Load: hands every registered reader its payload, an empty one when the file had none: the
    // built-in sections first, then the plug-ins' sections, each group in name order. A reader
    // that throws is logged; the others still get theirs. Payloads that no registered reader
    // claims (their plug-in is absent), and those whose reader threw, are kept (logged), and
    // written back unchanged by every save until the next load replaces them.
    void dispatchSections();
    // By saved name.
    const std::map<std::string, KeptPayload>& keptPayloads() const { return keptMap; }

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

    // False when building the last save block, a saving callback or one of its writers threw.
    bool collectedWhole() const { return !collectFailed; }
    // What failed then, each naming whose part it was ("the saving callback of Econ (Econ.dll)
    // failed"); empty when it is whole.
    const std::vector<std::string>& collectFailures() const { return collectProblems; }

    const std::map<std::string, ByteVector>& payloads() const { return payloadMap; }
    void clearPayloads() { payloadMap.clear(); }

    // The cosave the last load read: the log names it with the sections kept from it.
    void setLoadedCosave(std::string path) { loadedCosave = std::move(path); }

private:
    void addSection(std::string name, CosaveSectionHandlers handlers);
    void dispatchGroup(bool builtin, std::map<std::string, KeptPayload>& kept);
    bool claimed(const std::string& savedName) const;
    void noteCollectFailure(std::string what) noexcept;
    // The workers' bodies: whether the slot was saved, or loaded.
    bool saveSlot();
    bool loadSlot();

    std::vector<SaveEventCallback> savingCallbacks;
    std::vector<SaveEventCallback> loadedCallbacks;
    // Both keyed by name in byte order, which is also the order of the file's entries.
    std::map<std::string, CosaveSectionHandlers> handlerMap;
    std::map<std::string, ByteVector> payloadMap;
    std::map<std::string, KeptPayload> keptMap;
    std::string loadedCosave;
    // Set when building the last save block, a saving callback or one of its writers threw: its
    // payloads are not whole, so that save is refused.
    bool collectFailed = false;
    std::vector<std::string> collectProblems;
};
