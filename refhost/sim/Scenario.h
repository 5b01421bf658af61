#pragma once
// One play of the host: a game folder to run in, a fresh host image around the loader, and the
// host's side of loading and starting it. Used by the end-to-end tests and the demo.

#include <windows.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace refhost {

// The lines of a text file's bytes, without their line ends ("\n" or "\r\n").
std::vector<std::string> linesOf(std::string_view text);

class Scenario {
public:
    // Arguments the host passes to its start-up function; recognisable, never dereferenced.
    static constexpr std::array<std::uintptr_t, 4> startupArgs{
        0x1111111111111111, 0x2222222222222222, 0x3333333333333333, 0x4444444444444444};

    // A fresh, empty game folder under the Windows temp directory, removed again afterwards
    // where Windows lets us.
    Scenario();
    // Whether the host puts its own start-up function into the start-up slot, or leaves the slot
    // as the executable initialised it (and the loader, if loaded already, swapped it).
    enum class StartupSlot { install, keep };

    // An existing game folder, left as it is.
    explicit Scenario(std::filesystem::path gameFolder, StartupSlot slot = StartupSlot::install);
    ~Scenario();
    Scenario(const Scenario&) = delete;
    Scenario& operator=(const Scenario&) = delete;

    // The game folder: the host's working directory, where config.toml and the log live.
    const std::filesystem::path& folder() const { return folder_; }

    // config.toml in the game folder.
    void writeConfig(std::string_view text) const;
    // A file below the game folder; missing parent folders are created.
    void writeFile(const std::filesystem::path& relative, std::string_view content) const;
    void makeFolder(const std::filesystem::path& relative) const;

    // Points the host's resource directory at a folder below the game folder (created if
    // missing). Until then it is the game folder itself.
    void setResourceFolder(const std::filesystem::path& relative) const;

    // Loads HXZAModLoader.dll from the running program's folder, as the game's process does.
    // Throws if it is loaded already (the loader starts once per process) or cannot be loaded.
    HMODULE loadLoader();
    // The same with the loader at `file`.
    HMODULE loadLoader(const std::filesystem::path& file);
    // The host's start-up: the loader is loaded unless it is already, then the host calls
    // through its start-up slot. Returns what that call returned.
    std::uint8_t startLoader();
    // One more call through the start-up slot, as the host makes it.
    std::uint8_t callStartupSlot() const;

    // HXZAModLoader.log in the game folder.
    bool logExists() const;
    // The file's bytes as they are, line ends included.
    std::string logText() const;
    // Its lines, without line ends.
    std::vector<std::string> logLines() const;

    static std::filesystem::path programFolder();

private:
    void enter(StartupSlot slot);

    std::filesystem::path folder_;
    std::filesystem::path previousDirectory_;
    bool ownsFolder_ = false;
    HMODULE loader_ = nullptr;
};

} // namespace refhost
