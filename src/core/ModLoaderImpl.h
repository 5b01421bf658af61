#pragma once
// The loader object: all loader state, and the start-up sequence that fills it.

#include "core/Toml.h"
#include "cosave/CosaveRegistry.h"

#include <HXZAModLoader/ModLoader.h>
#include <HXZAModLoader/Plugin.h>

#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// One entry of the script function registry.
struct RegisteredFunction {
    std::string name;
    void* function;
    SQFUNCTION adapter;
    std::string registrant; // who registered it, for the warning when its name is registered again
};

class HXZAModLoaderImpl final : public HXZAModLoader {
public:
    void registerFunction(const std::string& table, const std::string& name, ScriptFunction function) override;
    void registerFunction(const std::string& table, const std::string& name, void* function,
                          SQFUNCTION adapter) override;
    void registerSection(std::string name, SectionReader reader, SectionWriter writer) override;
    CustomFlags* getCustomFlags(std::string& name) override;
    CustomWork* getCustomWork(std::string& name) override;
    // Defined here: the frame-time hook reads it every frame, and a call would cost more than the read.
    float getSpeedup() override { return speedup; }
    void setSpeedup(float x) override;
    std::int32_t getFPSLimit() override;
    void setFPSLimit(std::int32_t n) override;

    // The registrations as the interface of another C++ ABI hands them on (src/msvc): `caller`
    // is the code that called that interface, as warnings name the registrant.
    void registerFunctionFrom(const void* caller, const std::string& table, const std::string& name,
                              void* function, SQFUNCTION adapter);
    void registerSectionFrom(const void* caller, std::string name, SectionReader reader, SectionWriter writer);

    // Entered from the host through hook forwarders.
    void initArchiveList();
    void installScriptFunctions(HSQUIRRELVM vm);
    CosaveRegistry& cosave() { return cosaveRegistry; }

    // Who registers a script function, cosave section or event callback now, as warnings name
    // it: the loader in its own start-up steps, the plug-in whose getPlugin or onLoad runs
    // ("<name> (<file>)", its file alone until getInfo has answered), and otherwise the module
    // of `caller`, the return address of the registering call.
    std::string registrantFor(const void* caller) const;
    // Who made a write into the game through the primitives during start-up, as warnings name it
    // (as registrantFor, the module of `caller` first); none for the loader's own writes.
    std::optional<std::string> pluginWriter(const void* caller) const;
    // What installScriptFunctions puts into each VM: functions by table name.
    const std::unordered_map<std::string, std::vector<RegisteredFunction>>& scriptFunctions() const {
        return functions;
    }

private:
    friend std::uint8_t initHook(void*, void*, void*, void*);

    // The start-up sequence, run once on the host thread that calls the start-up pointer.
    void init();
    void loadConfig();
    void setupLogging();
    void openConsole();
    void registerBuiltinScriptFunctions();
    void registerBuiltinSections();
    // True when the plug-in loaded and started; false when it was refused or failed to start.
    bool loadPlugin(std::filesystem::path path);

    // Names who registers while it lives (see registrantFor), then gives the name back.
    class Registering {
    public:
        Registering(std::string& current, std::string name);
        ~Registering();
        Registering(const Registering&) = delete;
        Registering& operator=(const Registering&) = delete;
        void rename(std::string name) { current_ = std::move(name); }

    private:
        std::string& current_;
        std::string previous_;
    };

    toml::table config;
    // Mistakes found in config.toml, logged once the log is set up.
    std::vector<std::string> configWarnings;
    CosaveRegistry cosaveRegistry;
    std::unordered_map<std::string, std::vector<RegisteredFunction>> functions;
    // An MSVC plug-in's object is an HXZAPlugin of that ABI: kept, never called through this type.
    std::list<HXZAPlugin*> loadedPlugins;
    // std::string orders names byte by byte (as unsigned bytes), shorter first on a tie.
    std::map<std::string, CustomFlags> flagStores;
    std::map<std::string, CustomWork> workStores;
    float speedup = 1.0f;
    std::int32_t fpsLimit = 60;

    // Who registers during start-up; empty afterwards, when the caller's module names it.
    std::string registering;
    // The caller of registerFunction's first form while it forwards to the second.
    const void* forwardedCaller = nullptr;
};

extern HXZAModLoaderImpl modLoader;
