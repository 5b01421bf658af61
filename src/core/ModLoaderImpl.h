#pragma once
// The loader object: all loader state, and the start-up sequence that fills it.

#include <HXZAModLoader/ModLoader.h>

#include <toml++/toml.h>

#include <cstdint>
#include <filesystem>

class HXZAModLoaderImpl final : public HXZAModLoader {
public:
    float getSpeedup() override;
    void setSpeedup(float x) override;
    std::int32_t getFPSLimit() override;
    void setFPSLimit(std::int32_t n) override;

    // Entered from the host through hook forwarders.
    void initArchiveList();

private:
    friend std::uint8_t initHook(void*, void*, void*, void*);

    // The start-up sequence, run once on the host thread that calls the start-up pointer.
    void init();
    void loadConfig();
    void setupLogging();
    void openConsole();
    void loadPlugin(std::filesystem::path path);

    toml::table config;
    float speedup = 1.0f;
    std::int32_t fpsLimit = 60;
};

extern HXZAModLoaderImpl modLoader;
