// Bad and oversized input at every reader of outside bytes, one row per input, grouped by the
// reader: cosave files, slot data files, patch files, the archive names of config.toml,
// config.toml itself and plug-in files. Each row states what the loader must do with its input
// (the result the host hears, the log line, the host memory written and nothing beyond it), and
// each test then goes on as the game would, to show that the host still runs normally.
//
// Rows that other tables hold already, and which are not repeated here:
// - a cosave cut inside its header, its entry table or a payload, and a wrong magic or version:
//   DamagedLoadTest (SaveFaultTest.cpp);
// - exactly 40 packed archive names: ArchiveTest.MoreNamesThanSlotsFillTheSlotsAndLogEachRefusal,
//   and packed names of 126, 127 and 300 characters: LongNameTest (ArchiveListTest.cpp);
// - a text file, a library without getPlugin and plug-ins that fail: PluginLoadingTest.

#include "ImageChanges.h"
#include "SaveTest.h"
#include "ScriptTest.h"

#include "AccessorMap.h"
#include "Archive.h"
#include "FrameTiming.h"
#include "HostRoutines.h"
#include "Image.h"

#include <HXZAModLoader/ModLoader.h>

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hxza::e2e {
namespace {

using namespace refhost;
using Names = std::vector<std::string>;

constexpr int slot = 7;
const std::string initializedLine = infoLine("HXZAModLoader initialized!");

// The error lines of the log, or only those that contain `text`.
std::vector<std::string> errorLines(const std::vector<std::string>& log, const std::string& text = {}) {
    std::vector<std::string> errors;
    for (const std::string& line : log) {
        if (line.rfind("[   error] ", 0) == 0 && line.find(text) != std::string::npos) {
            errors.push_back(line);
        }
    }
    return errors;
}

// ---- Cosave files ----------------------------------------------------------------------------

constexpr const char* probeFile = "hxza_store_probe.dll";
const Bytes probePayload{1, 2, 3, 4, 5};

// The entry of section `name` in a cosave image: sections are listed in entry order.
std::size_t entryOf(const Bytes& file, const std::string& name) {
    const Cosave cosave = parseCosave(file);
    for (std::size_t i = 0; i < cosave.sections.size(); ++i) {
        if (cosave.sections[i].name == name) {
            return 16 + 32 * i;
        }
    }
    throw std::runtime_error("the cosave has no section " + name);
}

void writeU32(Bytes& file, std::size_t offset, std::uint32_t value) {
    std::memcpy(file.data() + offset, &value, sizeof value);
}

enum class LoadOutcome {
    Loads,            // load result 2; the probe's section reader gets `probeGets`
    RefusedAsDamaged, // load result 3, the damage logged, the load buffer untouched
};

struct CosaveRow {
    const char* name;
    std::function<void(Bytes&)> damage; // applied to a good cosave that holds the probe's section
    LoadOutcome outcome;
    Bytes probeGets;
};

const CosaveRow cosaveRows[] = {
    {"CountAllOnes", [](Bytes& file) { writeU32(file, 8, 0xFFFFFFFF); }, LoadOutcome::RefusedAsDamaged, {}},
    // offset + length is 16 more than 2^32: wrapped to 32 bits it would point into the header.
    {"OffsetPlusLengthWrapsPast32Bits",
     [](Bytes& file) {
         const std::size_t entry = entryOf(file, "storeProbe");
         writeU32(file, entry, static_cast<std::uint32_t>(0x100000010ull - readAt<std::uint32_t>(file, entry + 4)));
     },
     LoadOutcome::RefusedAsDamaged, {}},
    {"OffsetNear32BitsWithSmallLength",
     [](Bytes& file) {
         const std::size_t entry = entryOf(file, "storeProbe");
         writeU32(file, entry, 0x20);
         writeU32(file, entry + 4, 0xFFFFFFF0u);
     },
     LoadOutcome::RefusedAsDamaged, {}},
    // The name is the 24 bytes of the field and no more; it names no registered section, so the
    // probe's reader finds its section missing and gets an empty payload.
    {"SectionNameWithoutNul",
     [](Bytes& file) { std::memcpy(file.data() + entryOf(file, "storeProbe") + 8, "storeProbeXXXXXXXXXXXXXX", 24); },
     LoadOutcome::Loads, {}},
};

class CosaveInputTest : public SaveTest, public ::testing::WithParamInterface<CosaveRow> {
protected:
    void prepareGameFolder() override {
        game.makeFolder("plugins");
        std::filesystem::copy_file(Scenario::programFolder() / probeFile, game.folder() / "plugins" / probeFile);
    }

    template <class Fn>
    Fn probe(const char* name) {
        const FARPROC address = GetProcAddress(GetModuleHandleA(probeFile), name);
        if (address == nullptr) {
            throw std::runtime_error(std::string(probeFile) + " is not loaded or does not export " + name);
        }
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
    }
    void setProbePayload(const Bytes& bytes) {
        probe<void (*)(const std::uint8_t*, std::size_t)>("probeSetPayload")(bytes.data(), bytes.size());
    }
    std::size_t probeReads() { return probe<std::size_t (*)()>("probeReads")(); }
    // A flag store, saved in the loader's own customFlags section.
    std::uint32_t& firstFlagWord() {
        std::string name = "badInput";
        return probe<HXZAModLoader* (*)()>("probeLoader")()->getCustomFlags(name)->flags[0];
    }
    Bytes probeLastRead() {
        Bytes bytes(4096);
        bytes.resize(probe<std::size_t (*)(std::uint8_t*, std::size_t)>("probeLastRead")(bytes.data(), bytes.size()));
        return bytes;
    }
};

TEST_P(CosaveInputTest, RefusesWhatRunsPastTheFileAndReadsOnlyTheNameField) {
    const CosaveRow& row = GetParam();
    setProbePayload(probePayload);
    firstFlagWord() = 0x5;
    ASSERT_EQ(saves::save(slot).result, gamemap::saveSucceeded);
    firstFlagWord() = 0;
    Bytes file = fileBytes(saves::file("cosave_0007.bin"));
    row.damage(file);
    writeBytes(saves::file("cosave_0007.bin"), file);
    saves::paintLoadBuffer();
    const std::size_t readsBefore = probeReads();

    const saves::Outcome outcome = saves::load(slot);

    // Applying a loaded block may log lines of its own; only those about the slot's files count.
    const std::vector<std::string> errors = errorLines(game.logLines(), "0007.bin");
    if (row.outcome == LoadOutcome::RefusedAsDamaged) {
        expectEnded(outcome, gamemap::loadFailed);
        EXPECT_TRUE(saves::loadBufferPainted()) << "a refused load wrote into the host's load buffer";
        EXPECT_EQ(probeReads(), readsBefore) << "a section reader ran for a refused load";
        EXPECT_EQ(firstFlagWord(), 0u) << "a refused load changed a flag store";
        EXPECT_EQ(errors, std::vector<std::string>{errorLine(
                              "Cosave " + hostSavePath("cosave_0007.bin") +
                              " is damaged: its contents run past its " + std::to_string(file.size()) + " bytes.")});
    } else {
        expectEnded(outcome, gamemap::loadSucceeded);
        EXPECT_EQ(saves::loadedLength(), gamemap::saveBlockSize);
        EXPECT_EQ(probeReads(), readsBefore + 1);
        EXPECT_EQ(probeLastRead(), row.probeGets);
        EXPECT_EQ(firstFlagWord(), 0x5u) << "the other sections did not load";
        EXPECT_EQ(errors, std::vector<std::string>{});
    }

    // The game goes on: the slot saves and loads again, and the section comes back.
    setProbePayload({6, 7});
    ASSERT_EQ(saves::save(slot).result, gamemap::saveSucceeded);
    setProbePayload({});
    expectEnded(saves::load(slot), gamemap::loadSucceeded);
    EXPECT_EQ(probeLastRead(), (Bytes{6, 7}));
}

INSTANTIATE_TEST_SUITE_P(BadInput, CosaveInputTest, ::testing::ValuesIn(cosaveRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Slot data files -------------------------------------------------------------------------

struct SlotDataRow {
    const char* name;
    std::size_t size; // bytes of the slot data file, written in place of a good one
    std::int32_t result;
    std::uint32_t loadedLength; // when the load succeeds
    const char* logLine;        // the only error line the load logs, or none
};

// A file of one more byte than the host's buffer also stands in DamagedLoadTest; here its row
// states the message too, and that the game goes on.
const SlotDataRow slotDataRows[] = {
    // Its cosave records the whole block: a data file cut to nothing is another save, which loads
    // as empty (its cosave kept aside), and copies nothing into the host's buffer.
    {"Empty", 0, gamemap::loadSucceeded, 0, ""},
    {"OneByteLongerThanTheBuffer", gamemap::saveBlockSize + 1, gamemap::loadFailed, 0,
     "Cannot load {path}: it holds 843569 bytes, but the game's buffer takes 843568."},
};

class SlotDataInputTest : public SaveTest, public ::testing::WithParamInterface<SlotDataRow> {};

TEST_P(SlotDataInputTest, NeverCopiesPastTheHostsBuffer) {
    const SlotDataRow& row = GetParam();
    ASSERT_EQ(saves::save(slot).result, gamemap::saveSucceeded);
    Bytes data(row.size);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    writeBytes(saves::file("0007.bin"), data);
    saves::paintLoadBuffer();

    const saves::Outcome outcome = saves::load(slot);

    expectEnded(outcome, row.result);
    EXPECT_TRUE(saves::loadBufferPainted()) << "the host's load buffer was written";
    if (row.result == gamemap::loadSucceeded) {
        EXPECT_EQ(saves::loadedLength(), row.loadedLength);
    }
    std::vector<std::string> expectedErrors;
    if (*row.logLine != '\0') {
        std::string line = row.logLine;
        line.replace(line.find("{path}"), 6, hostSavePath("0007.bin"));
        expectedErrors.push_back(errorLine(line));
    }
    // Applying whatever the buffer holds may log lines of its own; only those about the slot's
    // files count.
    EXPECT_EQ(errorLines(game.logLines(), "0007.bin"), expectedErrors);

    // The game goes on: a new save of the slot loads whole.
    ASSERT_EQ(saves::save(slot).result, gamemap::saveSucceeded);
    expectEnded(saves::load(slot), gamemap::loadSucceeded);
    EXPECT_EQ(saves::loadedLength(), gamemap::saveBlockSize);
}

INSTANTIATE_TEST_SUITE_P(BadInput, SlotDataInputTest, ::testing::ValuesIn(slotDataRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Patch files -----------------------------------------------------------------------------

// Host offsets no host subsystem of the reference host uses: big patches may land here.
constexpr HostOffset freeArea = 0x900000;
constexpr HostOffset lastPatchable = map::imageEnd - 1;

struct PatchRow {
    const char* name;
    std::function<std::string()> file;                 // the only file in the patches folder
    Range written;                                      // host offsets the file may change
    std::function<std::vector<std::uint8_t>()> bytes;   // what they must hold afterwards
    std::vector<std::string> errors;                    // every error line, in order
};

// One patch line: `count` bytes from `offset`, byte i being i * 7 + 3.
std::string longLine(HostOffset offset, std::size_t count) {
    char head[32];
    std::snprintf(head, sizeof head, "0x%llX=", static_cast<unsigned long long>(offset));
    std::string line = head;
    line.reserve(line.size() + 3 * count);
    for (std::size_t i = 0; i < count; ++i) {
        char token[4];
        std::snprintf(token, sizeof token, i == 0 ? "%02X" : " %02X", static_cast<unsigned>((i * 7 + 3) & 0xFF));
        line += token;
    }
    return line;
}
std::vector<std::uint8_t> longLineBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return bytes;
}
// Enough tokens for a line of more than 1 MiB.
constexpr std::size_t megabyteTokens = 349'523;

// A million lines: a comment, then one-byte patches that sweep 4096 offsets over and over, so
// that later lines overwrite earlier ones, and a bad last line whose message shows the count.
constexpr std::size_t millionLines = 1'000'000;
constexpr std::size_t sweep = 4096;
std::uint8_t sweepValue(std::size_t line) {
    return static_cast<std::uint8_t>(line ^ (line >> 12));
}
std::string millionLineFile() {
    std::string text = "; one byte per line\n";
    text.reserve(millionLines * 14);
    char line[40];
    for (std::size_t number = 2; number < millionLines; ++number) {
        std::snprintf(line, sizeof line, "%llX=%02X\n", static_cast<unsigned long long>(freeArea + number % sweep),
                      static_cast<unsigned>(sweepValue(number)));
        text += line;
    }
    return text + "0x900000=9G\n";
}
std::vector<std::uint8_t> millionLineBytes() {
    std::vector<std::uint8_t> bytes(sweep);
    for (std::size_t number = 2; number < millionLines; ++number) {
        bytes[number % sweep] = sweepValue(number); // the last line to reach an offset wins
    }
    return bytes;
}

const PatchRow patchRows[] = {
    {"MillionLines", millionLineFile, {freeArea, freeArea + sweep}, millionLineBytes,
     {errorLine("[input.txt:1000000] invalid payload token")}},
    {"MegabyteLine", [] { return longLine(freeArea, megabyteTokens) + "\n"; },
     {freeArea, freeArea + megabyteTokens}, [] { return longLineBytes(megabyteTokens); }, {}},
    // Starts inside the image, but its bytes would run far past the image's end.
    {"MegabyteLineRunningPastTheImage", [] { return longLine(lastPatchable - 1000, megabyteTokens) + "\n"; },
     {lastPatchable, lastPatchable}, [] { return std::vector<std::uint8_t>{}; },
     {errorLine("[input.txt:1] offset out of bounds")}},
    {"MegabyteLineWithoutEquals", [] { return std::string(1 << 20, 'A') + "\n"; }, {freeArea, freeArea},
     [] { return std::vector<std::uint8_t>{}; },
     {errorLine("[input.txt:1] invalid patch format, must be <offset>=<values>")}},
};

class PatchInputTest : public LoaderTest, public ::testing::WithParamInterface<PatchRow> {};

TEST_P(PatchInputTest, AppliesEveryGoodLineAndWritesNothingElse) {
    const PatchRow& row = GetParam();
    game.writeFile("patches/input.txt", row.file());
    game.loadLoader();
    const auto before = image::snapshot();
    game.startLoader();
    const auto after = image::snapshot();

    const std::vector<std::uint8_t> expected = row.bytes();
    ASSERT_EQ(expected.size(), row.written.end - row.written.begin);
    EXPECT_TRUE(image::readBytes(row.written.begin, expected.size()) == expected) << "patched bytes differ";
    std::vector<Range> allowed = startupWrites();
    allowed.push_back(row.written);
    EXPECT_EQ(strayChanges(before, after, allowed), std::vector<Range>{});
    const std::vector<std::string> log = game.logLines();
    EXPECT_EQ(errorLines(log), row.errors);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), initializedLine);
}

INSTANTIATE_TEST_SUITE_P(BadInput, PatchInputTest, ::testing::ValuesIn(patchRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Archive names ---------------------------------------------------------------------------

const Names hostArchives{"HXDBP", "HXDBS", "HXDBA", "HXDB"};

std::string nameOfLength(std::size_t length, char first) {
    std::string name(length, 'x');
    for (std::size_t i = 0; i < length; ++i) {
        name[i] = static_cast<char>(first + i % 26);
    }
    return name;
}

std::string tomlArray(const Names& names) {
    std::string text = "[";
    for (const std::string& name : names) {
        text += (text.size() > 1 ? ", \"" : "\"") + name + "\"";
    }
    return text + "]";
}

// 20 packed and 20 folder names, the first folder one 1000 characters long, meet the 32 slots:
// the packed ones and the first 12 folders are listed (the long one cut to 126 characters, and
// announced and logged in full); the other folders and the host's own names are refused one by
// one, and a refused folder is never announced.
using BadInputArchives = LoaderTest;

TEST_F(BadInputArchives, FortyNamesWithAThousandCharacterFolderFillTheSlots) {
    Names packed;
    Names folders;
    for (int i = 0; i < 20; ++i) {
        packed.push_back("mods/p" + std::to_string(i) + ".pack");
        folders.push_back(i == 0 ? nameOfLength(1000, 'a') : "mods/f" + std::to_string(i));
    }
    game.writeConfig("[Archive]\npacked = " + tomlArray(packed) + "\nfolder = " + tomlArray(folders) + "\n");
    hostRoutines::setResult(map::hasSpArchiveRoutine, 0);
    game.startLoader();
    hostRoutines::clearCalls();
    const auto before = image::snapshot();
    archive::build();
    const auto after = image::snapshot();

    constexpr std::size_t slots = map::archiveSlotCount;
    const std::size_t foldersListed = slots - packed.size();
    Names listed = packed;
    listed.push_back(folders[0].substr(0, 126));
    listed.insert(listed.end(), folders.begin() + 1, folders.begin() + static_cast<std::ptrdiff_t>(foldersListed));
    EXPECT_EQ(archive::names(), listed);
    EXPECT_EQ(archive::count(), slots);
    EXPECT_EQ(strayChanges(before, after,
                           {{map::archiveCount, map::archiveCount + 8}, {map::archiveNameSlots, map::archiveTableEnd}}),
              std::vector<Range>{});
    EXPECT_TRUE(archive::guardIntact());
    EXPECT_EQ(archive::continuationCalls().count, 1u) << "the host code after the list did not run";

    Names announced;
    for (const auto& call : hostRoutines::callsTo(map::addArchiveOverrideRoutine)) {
        EXPECT_EQ(call.args[1] & 0xFF, 0u) << call.text;
        announced.push_back(call.text);
    }
    EXPECT_EQ(announced, Names(folders.begin(), folders.begin() + static_cast<std::ptrdiff_t>(foldersListed)));

    const std::vector<std::string> log = game.logLines();
    EXPECT_NE(indexOf(log, infoLine("Folder Archive " + folders[0] + " added.")), log.size());
    Names refused(folders.begin() + static_cast<std::ptrdiff_t>(foldersListed), folders.end());
    refused.insert(refused.end(), hostArchives.begin(), hostArchives.end());
    const std::vector<std::string> errors = errorLines(log);
    ASSERT_EQ(errors.size(), refused.size());
    for (std::size_t i = 0; i < refused.size(); ++i) {
        EXPECT_NE(errors[i].find(" " + refused[i] + " "), std::string::npos) << errors[i];
    }
    EXPECT_EQ(log.back(), infoLine("Archive list initialized."));
}

// ---- config.toml -----------------------------------------------------------------------------

constexpr std::size_t tenMegabytes = 10u << 20;

// Keys no setting reads, in a table of their own, until the text holds `size` bytes.
std::string padding(std::size_t size) {
    std::string text = "[Padding]\n";
    text.reserve(size + 64);
    char line[48];
    for (std::size_t i = 0; text.size() < size; ++i) {
        std::snprintf(line, sizeof line, "key%07zu = %zu\n", i, i * 37);
        text += line;
    }
    return text;
}

struct ConfigRow {
    const char* name;
    std::function<std::string()> file;
    std::int32_t frameRate; // the host's target frame rate after start-up
    bool vsyncOff;
};

const ConfigRow configRows[] = {
    // Settings after ten megabytes are still read.
    {"TenMegabytesOfKeysThenSettings",
     [] { return padding(tenMegabytes) + "[Patches]\nFPSLimit = 144\nDisableVSync = true\n"; }, 144, true},
    // A syntax error at the very end voids the settings at the start.
    {"TenMegabytesEndingInASyntaxError",
     [] { return "[Patches]\nFPSLimit = 144\nDisableVSync = true\n" + padding(tenMegabytes) + "= 3\n"; }, 60,
     false},
    {"TenMegabyteString",
     [] {
         return "[Patches]\nFPSLimit = 144\nDisableVSync = true\n[Padding]\ntext = \"" +
                std::string(tenMegabytes, 'a') + "\"\n";
     },
     144, true},
};

class ConfigInputTest : public LoaderTest, public ::testing::WithParamInterface<ConfigRow> {};

TEST_P(ConfigInputTest, ReadsTheWholeFileOrFallsBackToDefaults) {
    const ConfigRow& row = GetParam();
    game.writeConfig(row.file());
    game.startLoader();

    EXPECT_EQ(frameTiming::targetFrameRate(), row.frameRate);
    EXPECT_EQ(image::read<std::uint8_t>(map::vsyncSwitch), row.vsyncOff ? 0x00 : image::codeFiller);
    const std::vector<std::string> log = game.logLines();
    EXPECT_EQ(errorLines(log), std::vector<std::string>{});
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), initializedLine);
}

INSTANTIATE_TEST_SUITE_P(BadInput, ConfigInputTest, ::testing::ValuesIn(configRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Plug-in files ---------------------------------------------------------------------------

// A library for 32-bit Windows: a PE32 image (machine i386) with one code section holding `ret`.
// A 64-bit process cannot load it.
std::string thirtyTwoBitLibrary() {
    constexpr DWORD fileAlignment = 0x200;
    constexpr DWORD sectionAlignment = 0x1000;
    std::string file(2 * fileAlignment, '\0');

    IMAGE_DOS_HEADER dos{};
    dos.e_magic = IMAGE_DOS_SIGNATURE;
    dos.e_lfanew = sizeof(IMAGE_DOS_HEADER);
    std::memcpy(file.data(), &dos, sizeof dos);

    IMAGE_NT_HEADERS32 nt{};
    nt.Signature = IMAGE_NT_SIGNATURE;
    nt.FileHeader.Machine = IMAGE_FILE_MACHINE_I386;
    nt.FileHeader.NumberOfSections = 1;
    nt.FileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER32);
    nt.FileHeader.Characteristics = IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_32BIT_MACHINE | IMAGE_FILE_DLL;
    IMAGE_OPTIONAL_HEADER32& optional = nt.OptionalHeader;
    optional.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
    optional.SizeOfCode = fileAlignment;
    optional.BaseOfCode = sectionAlignment;
    optional.BaseOfData = sectionAlignment;
    optional.ImageBase = 0x10000000;
    optional.SectionAlignment = sectionAlignment;
    optional.FileAlignment = fileAlignment;
    optional.MajorOperatingSystemVersion = 4;
    optional.MajorSubsystemVersion = 4;
    optional.SizeOfImage = 2 * sectionAlignment;
    optional.SizeOfHeaders = fileAlignment;
    optional.Subsystem = IMAGE_SUBSYSTEM_WINDOWS_GUI;
    optional.SizeOfStackReserve = 0x100000;
    optional.SizeOfStackCommit = 0x1000;
    optional.SizeOfHeapReserve = 0x100000;
    optional.SizeOfHeapCommit = 0x1000;
    optional.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
    std::memcpy(file.data() + dos.e_lfanew, &nt, sizeof nt);

    IMAGE_SECTION_HEADER text{};
    std::memcpy(text.Name, ".text", 5);
    text.Misc.VirtualSize = 1;
    text.VirtualAddress = sectionAlignment;
    text.SizeOfRawData = fileAlignment;
    text.PointerToRawData = fileAlignment;
    text.Characteristics = IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ;
    std::memcpy(file.data() + dos.e_lfanew + sizeof nt, &text, sizeof text);

    file[fileAlignment] = static_cast<char>(0xC3); // ret
    return file;
}

struct PluginRow {
    const char* name;
    const char* file; // in the plugins folder, beside the good plug-in Foo
    std::function<std::string()> content;
};

const PluginRow pluginRows[] = {
    {"EmptyFile", "Empty.dll", [] { return std::string(); }},
    {"LibraryFor32BitWindows", "Win32.dll", thirtyTwoBitLibrary},
};

class PluginInputTest : public LoaderTest, public ::testing::WithParamInterface<PluginRow> {};

// The file is refused with the loader's error line naming it, and the system's reason: no library
// of this Windows. Foo beside it still loads.
TEST_P(PluginInputTest, IsRefusedByNameAndStartupCarriesOn) {
    const PluginRow& row = GetParam();
    installPlugin(game, "FooPlugin.dll");
    game.writeFile(std::filesystem::path("plugins") / row.file, row.content());

    game.startLoader();

    const std::vector<std::string> log = game.logLines();
    EXPECT_EQ(errorLines(log), (std::vector<std::string>{errorLine(std::string("Failed to load plugin ") + row.file),
                                                         loadFailureLine(row.file, ERROR_BAD_EXE_FORMAT)}));
    EXPECT_EQ(countOf(log, infoLine("Plugin Foo 1.2.3 loaded.")), 1u);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), initializedLine);
    EXPECT_EQ(GetModuleHandleA(row.file), nullptr) << "the refused file is loaded";
}

INSTANTIATE_TEST_SUITE_P(BadInput, PluginInputTest, ::testing::ValuesIn(pluginRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The 32-bit row's file is what it claims to be: Windows itself refuses it as a library of the
// wrong kind, not as a broken file.
TEST(BadInputPluginFile, ThirtyTwoBitLibraryIsRefusedForItsFormat) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "hxza_bad_input_win32.dll";
    {
        const std::string bytes = thirtyTwoBitLibrary();
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    SetLastError(0);
    const HMODULE module = LoadLibraryA(path.string().c_str());
    const DWORD error = GetLastError();
    std::filesystem::remove(path);
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}

} // namespace
} // namespace hxza::e2e
