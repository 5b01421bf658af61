// The named flag and work stores and a plug-in's own cosave section across saves and loads,
// reached the way a plug-in reaches them: through the loader interface a test plug-in was handed.

#include "SaveTest.h"
#include "ScriptTest.h"
#include "ToolProcess.h"

#include <HXZAModLoader/ModLoader.h>

#include <windows.h>

namespace hxza::e2e {
namespace {

// The loader loads this plug-in into the test's own process, so SetUp can find it by file name
// with GetModuleHandleA and call its exports directly.
constexpr const char* probeFile = "hxza_store_probe.dll";

// Copies the record's raw bytes, padding included, so a store can be compared byte for byte with a
// cosave payload or with a snapshot taken earlier.
template <class Record>
Bytes bytesOf(const Record& record) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(&record);
    return Bytes(first, first + sizeof(Record));
}

template <class Record>
Record freshStore(const char* name) {
    // Zero-filled apart from the name, which is how a store the loader has just created for that
    // name is expected to look.
    Record record{};
    std::strcpy(record.name, name);
    return record;
}

// Throws when the section is absent, so a missing section fails the test with its name rather than
// comparing equal to an empty payload.
Bytes sectionOf(const Cosave& cosave, const std::string& name) {
    for (const CosaveSection& section : cosave.sections) {
        if (section.name == name) {
            return section.payload;
        }
    }
    throw std::runtime_error("the cosave has no section " + name);
}

class StoreTest : public SaveTest {
protected:
    // The probe goes into the game's plugins folder before the loader starts, so the loader picks
    // it up with the other plug-ins.
    void prepareGameFolder() override {
        game.makeFolder("plugins");
        std::filesystem::copy_file(refhost::Scenario::programFolder() / probeFile,
                                   game.folder() / "plugins" / probeFile);
    }

    // The loader interface comes from the probe's probeLoader export, which returns the pointer
    // the loader passed to getPlugin.
    void SetUp() override {
        SaveTest::SetUp();
        probe_ = GetModuleHandleA(probeFile);
        ASSERT_NE(probe_, nullptr) << "the loader did not load the probe plug-in";
        loader_ = function<HXZAModLoader* (*)()>("probeLoader")();
        ASSERT_NE(loader_, nullptr);
    }

    CustomFlags& flags(const char* name) {
        // getCustomFlags takes a non-const std::string reference, hence the local copy; the result
        // is dereferenced without a check.
        std::string text = name;
        return *loader_->getCustomFlags(text);
    }
    CustomWork& work(const char* name) {
        std::string text = name;
        return *loader_->getCustomWork(text);
    }

    // The probe plug-in's cosave section: what its writer returns, what its reader received.
    void setProbePayload(const Bytes& bytes) {
        function<void (*)(const std::uint8_t*, std::size_t)>("probeSetPayload")(bytes.data(), bytes.size());
    }
    std::size_t probeReads() { return function<std::size_t (*)()>("probeReads")(); }
    // A 4096-byte buffer is filled, then cut to the length the export returns; for a payload {1,
    // 2, 3, 4, 5}, five bytes are copied and the result is resized to 5.
    Bytes probeLastRead(const char* which = "probeLastRead") {
        Bytes bytes(4096);
        bytes.resize(function<std::size_t (*)(std::uint8_t*, std::size_t)>(which)(bytes.data(), bytes.size()));
        return bytes;
    }
    std::uint32_t probeBetaWordAtRead() { return function<std::uint32_t (*)()>("probeBetaWordAtRead")(); }
    void probeThrowing(bool on) { function<void (*)(bool)>("probeThrowing")(on); }

private:
    template <class Fn>
    Fn function(const char* name) {
        // A name that is not exported throws instead of producing a null function pointer; the
        // cast goes through void* to turn FARPROC into the requested pointer type.
        const FARPROC address = GetProcAddress(probe_, name);
        if (address == nullptr) {
            throw std::runtime_error(std::string(probeFile) + " does not export " + name);
        }
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
    }

    HMODULE probe_ = nullptr;
    HXZAModLoader* loader_ = nullptr;
};

TEST_F(StoreTest, StoresAndPluginSectionsComeBackAsSaved) {
    // Bit 5 of beta's first word is the word that ProbeSeesStores' reader records at load time.
    flags("beta").flags[0] = 1u << 5;
    flags("alpha").flags[31] = 1u << 31; // flag 1023
    work("cells").cells[3] = 77;
    const float half = 2.5f;
    // A float is written into an int cell by its bit pattern, so the cell's bytes must survive the
    // save exactly.
    std::memcpy(&work("cells").cells[255], &half, sizeof half);
    const Bytes probeSaved{1, 2, 3, 4, 5};
    setProbePayload(probeSaved);
    // These snapshots are taken after the edits and before the save; after the load, each store
    // must match them byte for byte.
    const Bytes alpha = bytesOf(flags("alpha"));
    const Bytes beta = bytesOf(flags("beta"));
    const Bytes cells = bytesOf(work("cells"));
    ASSERT_EQ(saves::save(5).result, gamemap::saveSucceeded);

    // The cosave holds each store's record byte for byte, in name order.
    const Cosave cosave = parseCosave(fileBytes(saves::file("cosave_0005.bin")));
    // alpha comes before beta: the customFlags payload holds the records concatenated in name
    // order.
    Bytes allFlags = alpha;
    allFlags.insert(allFlags.end(), beta.begin(), beta.end());
    EXPECT_EQ(sectionOf(cosave, "customFlags"), allFlags);
    EXPECT_EQ(sectionOf(cosave, "customWork"), cells);
    EXPECT_EQ(sectionOf(cosave, "storeProbe"), probeSaved);
    EXPECT_EQ(sectionOf(cosave, "probeSectionWithLongNam"), probeSaved) << "a name is cut to 23 bytes";

    // The game moves on: stores change and a new one appears.
    flags("beta").flags[0] |= 1u << 6;
    // gamma is absent from save 5, so after the load it must come back as a fresh store rather
    // than keep this flag.
    flags("gamma").flags[1] = 1;
    work("cells").cells[3] = -1;
    setProbePayload({9});
    // Only storeProbe's reads are counted, so a load of a save that holds the section adds exactly
    // one.
    const std::size_t readsBefore = probeReads();
    ASSERT_EQ(saves::load(5).result, gamemap::loadSucceeded);

    EXPECT_EQ(bytesOf(flags("alpha")), alpha);
    EXPECT_EQ(bytesOf(flags("beta")), beta);
    EXPECT_EQ(bytesOf(work("cells")), cells);
    EXPECT_EQ(bytesOf(flags("gamma")), bytesOf(freshStore<CustomFlags>("gamma"))) << "a store the save lacked";
    EXPECT_EQ(probeReads(), readsBefore + 1);
    EXPECT_EQ(probeLastRead(), probeSaved);
    EXPECT_EQ(probeLastRead("probeLongNameLastRead"), probeSaved) << "the section saved under its cut name";
    const std::string cutWarning = "[ warning] Cosave section name 'probeSectionWithLongName' has 24 bytes; it is "
                                   "saved under its first 23: 'probeSectionWithLongNam'.";
    const std::vector<std::string> log = game.logLines();
    EXPECT_EQ(std::count(log.begin(), log.end(), cutWarning), 1) << cutWarning;
    // 1 << 5 is the saved word and (1 << 5) | (1 << 6) the live one, so a value of 32 shows that
    // the stores were already restored when this reader ran, even though its section name sorts
    // before customFlags.
    EXPECT_EQ(probeBetaWordAtRead(), 1u << 5) << "a plug-in's reader ran before the stores were loaded";
}

// A plug-in's section handlers may throw. A writer that throws fails the save and keeps the
// slot's previous files; a reader that throws is logged and the other sections still load.
TEST_F(StoreTest, ThrowingSectionHandlersAreLoggedAndKeepEverySaveWhole) {
    setProbePayload({1, 2, 3});
    flags("beta").flags[0] = 7;
    ASSERT_EQ(saves::save(5).result, gamemap::saveSucceeded);
    // This snapshot is the state that a failed save must leave untouched.
    const std::vector<Bytes> previous = slotFileBytes(5);

    // With throwing on, ProbeSeesStores' writer throws during save and its reader throws during
    // load; storeProbe's handlers are unaffected.
    probeThrowing(true);
    setProbePayload({4, 5, 6});
    flags("beta").flags[0] = 8;
    EXPECT_EQ(saves::save(5).result, gamemap::saveFailed);
    EXPECT_TRUE(slotFileBytes(5) == previous) << "the previous save was changed";
    // The failed save must also leave no stray files in the save folder, only slot 5's own.
    EXPECT_EQ(saveFolderFiles(), slotFiles(5));

    const std::size_t readsBefore = probeReads();
    // The load is of the first save, so storeProbe gets {1, 2, 3} and beta gets 7, even though
    // ProbeSeesStores' reader throws.
    EXPECT_EQ(saves::load(5).result, gamemap::loadSucceeded);
    EXPECT_EQ(probeReads(), readsBefore + 1);
    EXPECT_EQ(probeLastRead(), (Bytes{1, 2, 3}));
    EXPECT_EQ(flags("beta").flags[0], 7u);

    const std::vector<std::string> log = game.logLines();
    for (const std::string line : {
             "[   error] Writing cosave section 'ProbeSeesStores' failed: probe writer failure",
             "[   error] Save of slot 5 refused: its cosave sections could not all be written.",
             "[   error] Reading cosave section 'ProbeSeesStores' failed: probe reader failure",
         }) {
        // Each error must appear exactly once.
        EXPECT_EQ(std::count(log.begin(), log.end(), line), 1) << line;
    }
    // The probe's flag is a process-wide static that outlives this test, so it is turned off again
    // for the tests that follow.
    probeThrowing(false);
}

// hxza-cosave, as a player runs it, on a cosave the loader wrote: every built-in section decoded,
// and a copy cut short refused.
TEST_F(StoreTest, CosaveToolDecodesWhatTheLoaderSaved) {
    flags("beta").flags[0] = 1u << 5;
    flags("alpha").flags[31] = 1u << 31; // flag 1023
    work("cells").cells[3] = 77;
    const float half = 2.5f;
    // The int the tool prints for cell 4 is this float's bit pattern.
    std::memcpy(&work("cells").cells[4], &half, sizeof half);
    // The expected "version" is these first four bytes read little-endian: 1 + 2·256 + 3·65536 +
    // 4·16777216 = 67305985.
    setProbePayload({1, 2, 3, 4, 5});
    live::setScan(0, 4242, 7);
    live::setScan(1, 4343, 8);
    ASSERT_EQ(saves::save(6).result, gamemap::saveSucceeded);
    const std::filesystem::path cosave = saves::file("cosave_0006.bin");

    const ToolRun json = runTool("hxza-cosave.exe", "json " + quotedArgument(cosave));
    EXPECT_EQ(json.exitCode, 0u) << json.output;
    for (const char* expected : {
             R"({"name": "alpha", "flags": [1023]})",
             R"({"name": "beta", "flags": [5]})",
             R"({"index": 3, "int": 77, )",
             R"({"index": 4, "int": 1075838976, "float": 2.5})",
             R"("storeProbe": {"length": 5, "hex": "0102030405", "version": 67305985})",
             R"({"id": 4242, "value": 7})",
             R"({"id": 4343, "value": 8})",
             R"("seenData": {"length": )",
         }) {
        EXPECT_NE(json.output.find(expected), std::string::npos) << "no " << expected << " in\n" << json.output;
    }
    EXPECT_EQ(runTool("hxza-cosave.exe", "verify " + quotedArgument(cosave)).exitCode, 0u);

    Bytes bytes = fileBytes(cosave);
    // The tool's info command must reject the cut copy with exit code 1 and name the copy's
    // shortened size.
    bytes.resize(bytes.size() - 16); // the last payload and its padding
    const std::filesystem::path damaged = game.folder() / "damaged.bin";
    writeBytes(damaged, bytes);
    const ToolRun info = runTool("hxza-cosave.exe", "info " + quotedArgument(damaged));
    EXPECT_EQ(info.exitCode, 1u) << info.output;
    EXPECT_NE(info.output.find("runs past the end of the " + std::to_string(bytes.size()) + "-byte file"),
              std::string::npos)
        << info.output;
}

TEST_F(StoreTest, LoadWithoutCosaveEmptiesTheStoresAndHandsSectionsNothing) {
    flags("beta").flags[0] = 1;
    work("cells").cells[0] = 1;
    setProbePayload({1, 2, 3});
    ASSERT_EQ(saves::save(6).result, gamemap::saveSucceeded);
    // Only the cosave is removed; the save itself still loads.
    std::filesystem::remove(saves::file("cosave_0006.bin"));
    const std::size_t readsBefore = probeReads();

    ASSERT_EQ(saves::load(6).result, gamemap::loadSucceeded);

    EXPECT_EQ(countOf(game.logLines(),
                      infoLine("Slot 6 has no cosave: it loads without the loader's own data; flag and work stores "
                               "and plug-in sections start empty, scan and seen lists hold what the save holds.")),
              1u);
    EXPECT_EQ(probeReads(), readsBefore + 1);
    // The reader still runs once, but gets an empty payload.
    EXPECT_EQ(probeLastRead(), Bytes{}) << "the probe's reader must get an empty payload";
    // Saved again at once, the stores are empty...
    ASSERT_EQ(saves::save(8).result, gamemap::saveSucceeded);
    // The stores were emptied by the load, so both sections are written with empty payloads.
    const Cosave cosave = parseCosave(fileBytes(saves::file("cosave_0008.bin")));
    EXPECT_EQ(sectionOf(cosave, "customFlags"), Bytes{});
    EXPECT_EQ(sectionOf(cosave, "customWork"), Bytes{});
    // ...and a store asked for again starts from zero.
    EXPECT_EQ(bytesOf(flags("beta")), bytesOf(freshStore<CustomFlags>("beta")));
    EXPECT_EQ(bytesOf(work("cells")), bytesOf(freshStore<CustomWork>("cells")));
}

} // namespace
} // namespace hxza::e2e
