#pragma once
// Crash reports: when the game crashes in any thread, HXZAModLoader-crash-<time>.log and a
// minidump of the same name are written beside HXZAModLoader.log, and the crash goes on to the
// unhandled-exception filters as it would without the loader. A crash a filter lets the game go
// on from leaves no report.

#include "crash/PluginList.h"
#include "crash/WriteHistory.h"

#include <HXZAModLoader/Plugin.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hxza::crash {

// The start-up step, when ModLoader.crashReport is on: prepares everything a crash needs (storage,
// the list of modules kept as libraries load, dbghelp, the report writer's thread), starts
// recording writes into the game and keeping the last log lines, and installs the filter and the
// handler of abort(). Run once, on the game's main thread, right after the log is set up.
// `vsyncSwitched`: start-up writes the VSync switch (Patches.DisableVSync).
void install(bool vsyncSwitched) noexcept;

// A thread has started (the loader's DLL_THREAD_ATTACH). Under Wine its stack is given room to
// report an overflow of it, once crash reports are installed.
void threadStarted() noexcept;

// A plug-in's library is loaded and its code is about to run: the report lists it by its file and
// names its module. The record is kept whether or not crash reports are installed: registration
// warnings name plug-ins from it.
void notePlugin(const void* library, std::string_view file) noexcept;
// The plug-in's getInfo has answered: the report and the warnings name it by its name and version.
void describePlugin(const void* library, const PluginInfo& info) noexcept;

// The record of the started plug-in whose module is `library`, or null.
const PluginEntry* recordedPlugin(const void* library) noexcept;

// While a plug-in's onLoad runs: its writes into the game through the primitives are named after
// it, also those whose call leaves no frame of its own (a tail call returns straight into the
// loader, so the loader looks like the caller).
class PluginStarting {
public:
    explicit PluginStarting(const void* library) noexcept;
    ~PluginStarting();
    PluginStarting(const PluginStarting&) = delete;
    PluginStarting& operator=(const PluginStarting&) = delete;
};

// One of the exported primitives wrote into the game for the code at `caller`. Recorded for the
// report when the caller is not the loader itself (its own writes are known by their place, and
// patch-file lines are recorded with their line).
void noteExportedWrite(const void* caller, WriteKind kind, std::uint64_t offset, std::size_t size) noexcept;

} // namespace hxza::crash
