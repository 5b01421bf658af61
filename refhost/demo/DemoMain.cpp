// The reference host playing the game in a folder the user chooses, step by step as the game
// does it. Each step prints a heading; the loader's own log goes to standard output as well.

#include "Archive.h"
#include "FrameLoop.h"
#include "FrameTiming.h"
#include "GameState.h"
#include "HostMain.h"
#include "Image.h"
#include "Saves.h"
#include "Scenario.h"
#include "ScriptHost.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// Plays the reference host through a fixed list of steps in the game folder given as the only
// argument: loading the loader, calling the start-up slot, running frames, building the archive
// list, saving and loading slot 1, and calling script functions in a Squirrel VM. The main
// function runs the steps array in order, and every step gets the same Scenario. savedState is
// shared between steps: the save step fills it and the load step compares the live game state
// against it, so the save step must come first. Any std::exception that escapes a step ends the
// run with exit code 1.
refhost::game::Snapshot savedState;

// A step pairs the heading printed before it with the code it runs.
struct Step {
    const char* title;
    std::function<void(refhost::Scenario&)> run;
};

// Order matters: the load step needs the save step's snapshot, and the script step reads scan ids
// from the game state that the earlier steps left behind.
const Step steps[] = {
    {"load HXZAModLoader.dll", [](refhost::Scenario& game) { game.loadLoader(); }},
    {"host start-up: call through the start-up slot",
     [](refhost::Scenario& game) {
         const unsigned result = game.callStartupSlot();
         std::printf("host start-up returned %u\n", result);
     }},
    {"host runs 3 frames of 1/60 s, then asks for 60 and for 30 frames per second",
     [](refhost::Scenario&) {
         // The measured delta is fixed at 1/60 s, so the printed "measured" value is that constant
         // and is not read back from the frame.
         refhost::frameLoop::setMeasuredDelta(1.0f / 60);
         for (int i = 1; i <= 3; ++i) {
             const refhost::frameLoop::Frame frame = refhost::frameLoop::runFrame();
             std::printf("  frame %d: measured %.6f s, the host reads %.6f s and half of it %.6f s\n", i, 1.0 / 60,
                         frame.scaledDelta, frame.halfDeltas[0]);
         }
         // Each request is followed by what frameTiming reports, so the two printed lines show the
         // target rate after 60 and after 30.
         for (const int fps : {60, 30}) {
             refhost::frameLoop::requestTargetFps(fps);
             std::printf("  asked for %d: target frame rate %d\n", fps, refhost::frameTiming::targetFrameRate());
         }
     }},
    {"host builds its archive list",
     [](refhost::Scenario&) {
         refhost::archive::build();
         const auto names = refhost::archive::names();
         for (std::size_t i = 0; i < names.size(); ++i) {
             std::printf("  %2zu %s\n", i, names[i].c_str());
         }
     }},
    {"host saves slot 1 (450 scan entries in ZA, 500 seen records)",
     [](refhost::Scenario& game) {
         // The snapshot is taken before saving, so the load step counts differences against the
         // state that was saved.
         refhost::game::install({{450, 10}, 500});
         refhost::saves::install(game.folder() / "save");
         savedState = refhost::game::snapshot();
         std::printf("save result %d\n", refhost::saves::save(1).result);
         for (const auto& file : std::filesystem::directory_iterator(refhost::saves::folder())) {
             std::printf("  %-16s %8ju bytes\n", file.path().filename().string().c_str(), file.file_size());
         }
     }},
    {"the game moves on, then the host loads slot 1",
     [](refhost::Scenario&) {
         namespace live = refhost::game;
         // Scrambling first makes the first count non-zero, so the second count shows how much the
         // load restored.
         live::scramble();
         std::printf("%zu parts of the game state differ from the save\n",
                     live::differences(savedState, live::snapshot()).size());
         std::printf("load result %d\n", refhost::saves::load(1).result);
         std::printf("%zu parts of the game state differ from the save\n",
                     live::differences(savedState, live::snapshot()).size());
         // Index 399 is the last entry the block holds and 449 the last of the 450, so a correct
         // value at 449 comes from the cosave; value_or(0) prints 0 when an id has no value.
         for (const std::size_t i : {0, 399, 449}) { // the block holds 400 scan entries, the cosave all
             const std::int32_t id = live::scanId(live::ZA, i);
             std::printf("  ZA scan id %d: %u\n", id, unsigned(live::scanValue(live::ZA, id).value_or(0)));
         }
     }},
    {"host creates its Squirrel VM; a script calls every built-in function",
     [](refhost::Scenario&) {
         namespace sq = refhost::sq;
         namespace live = refhost::game;
         sq::VM* v = refhost::scriptHost::createVM();
         // Every Zorblet call below uses this first scan id of the active campaign.
         const std::int32_t id = live::scanId(live::activeCampaign(), 0);
         struct ScriptCall {
             const char* table;
             const char* function;
             std::vector<sq::ScriptValue> arguments;
         };
         // The calls run in order, so each Get reads what the Set, Add or Clear just before it
         // left; the last StorageGetInt reads index 1, which was set as a float.
         const ScriptCall script[] = {
             {"Debug", "Log", {sq::stringValue("100% of %s and %d print as they are")}},
             {"Zorblet", "GetScan", {sq::integerValue(id)}},
             {"Zorblet", "AddScan", {sq::integerValue(id), sq::integerValue(1000)}},
             {"Zorblet", "GetScan", {sq::integerValue(id)}},
             {"Zorblet", "SetScan", {sq::integerValue(id), sq::integerValue(42)}},
             {"Zorblet", "GetScan", {sq::integerValue(id)}},
             {"ModLoader", "SetFlag", {sq::stringValue("demo"), sq::integerValue(1023)}},
             {"ModLoader", "GetFlag", {sq::stringValue("demo"), sq::integerValue(1023)}},
             {"ModLoader", "ClearFlag", {sq::stringValue("demo"), sq::integerValue(1023)}},
             {"ModLoader", "GetFlag", {sq::stringValue("demo"), sq::integerValue(1023)}},
             {"ModLoader", "StorageSetInt", {sq::stringValue("demo"), sq::integerValue(0), sq::integerValue(-42)}},
             {"ModLoader", "StorageGetInt", {sq::stringValue("demo"), sq::integerValue(0)}},
             {"ModLoader", "StorageSetFloat", {sq::stringValue("demo"), sq::integerValue(1), sq::floatValue(1.5f)}},
             {"ModLoader", "StorageGetFloat", {sq::stringValue("demo"), sq::integerValue(1)}},
             {"ModLoader", "StorageGetInt", {sq::stringValue("demo"), sq::integerValue(1)}},
             {"Example", "Greet", {sq::stringValue("demo")}}, // when the example plug-in is installed
         };
         for (const ScriptCall& call : script) {
             // Functions missing from the root table are skipped, e.g. Example.Greet when the
             // example plug-in is not installed.
             if (!sq::rootSlot(v, call.table, call.function)) {
                 continue;
             }
             std::ostringstream line;
             line << call.table << '.' << call.function << '(';
             for (std::size_t i = 0; i < call.arguments.size(); ++i) {
                 line << (i > 0 ? ", " : "") << call.arguments[i];
             }
             const sq::CallOutcome outcome = sq::callTableFunction(v, call.table, call.function, call.arguments);
             line << ") -> " << outcome.value;
             // The line is built before anything is printed, so whatever the call logs to stdout
             // appears above its result line.
             std::fflush(stdout);
             std::printf("  %s\n", line.str().c_str());
         }
     }},
};

} // namespace

HXZA_HOST_MAIN {
    if (argc != 2) {
        // argv[0] can be absent when argc is 0, so a fixed name is used instead.
        std::fprintf(stderr, "usage: %s <game folder>\n", argc > 0 ? argv[0] : "hxza_demo");
        // Exit code 2 means wrong usage; 1 means a step threw.
        return 2;
    }
    refhost::image::attach(imageBegin, imageSize);
    try {
        // The game folder is both the working directory and the resource directory.
        refhost::Scenario game(argv[1]);
        std::printf("== game folder %s\n", game.folder().string().c_str());
        for (const Step& step : steps) {
            // Flushing around each step keeps the heading, the step's own output and the loader's
            // log in the order they happened.
            std::printf("== %s\n", step.title);
            std::fflush(stdout);
            step.run(game);
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
