// The host's folders outside ASCII. The host hands the loader its resource and save directories
// as text in the process's ANSI code page; each row runs under its own code page (Wine takes it
// from the locale, which CMakeLists.txt sets per row) with folders named in it, and checks that
// patch files, plug-ins and the cosave are found there, and that file names reach the log in
// that code page. A name the code page cannot spell is logged at error and skipped.

#include "SaveTest.h"
#include "ScriptTest.h"

#include "Image.h"
#include "Resources.h"

#include <windows.h>

#include <filesystem>
#include <string>

namespace hxza::e2e {
namespace {

namespace fs = std::filesystem;

struct CodePageRow {
    const char* name;   // the test name's suffix, which CMakeLists.txt gives the locale by
    const char* locale; // LC_ALL of the row's process
    UINT codePage;
    const wchar_t* folder; // a name outside ASCII that the code page spells
    const char* ansi;      // the same name's bytes in the code page
};

std::ostream& operator<<(std::ostream& out, const CodePageRow& row) {
    return out << row.name;
}

const CodePageRow codePageRows[] = {
    {"cp1252", "C.UTF-8", 1252, L"\u20AC\u0161", "\x80\x9A"},
    {"cp1251", "ru_RU.UTF-8", 1251, L"\u0418\u0432\u0430\u043D", "\xC8\xE2\xE0\xED"},
};

// A Japanese letter: neither code page has it.
const std::wstring unspellable = L"\u3042";

fs::path named(const fs::path& name, const char* extension) {
    return fs::path(name) += extension;
}

class HostTextTest : public LoaderTest, public ::testing::WithParamInterface<CodePageRow> {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        const CodePageRow& row = GetParam();
        ASSERT_EQ(GetACP(), row.codePage)
            << "this row must run under LC_ALL=" << row.locale
            << " (ctest sets it); Wine falls back to another code page when the locale is missing, "
               "and scripts/setup generates it";
        folder = row.folder;
        ansi = row.ansi;
    }

    fs::path folder;
    std::string ansi;
};

// The resource directory is <game>/<row's name>: its patches and plugins are found, named in the
// log in the code page; the files the code page cannot name are skipped with an error.
TEST_P(HostTextTest, PatchesAndPluginsBelowTheResourceDirectory) {
    game.writeConfig("[ModLoader]\nlogLevel = 1\n");
    game.setResourceFolder(folder);
    // The patch file is text: its Ctrl-Z ends it, so the line after it is never read.
    game.writeFile(folder / "patches" / named(folder, ".txt"),
                   "0x19AA70=90 91\n0x19AA72=9G\n\x1A"
                   "0x19AA74=EE\n");
    game.writeFile(folder / "patches" / named(unspellable, ".txt"), "0x19AA80=AB\n");
    game.writeFile(folder / "plugins" / named(folder, ".txt"), "not a library\n");
    game.writeFile(folder / "plugins" / named(folder, "-text.dll"), "not a library either\n");
    const fs::path plugins = game.folder() / folder / "plugins";
    fs::copy_file(refhost::Scenario::programFolder() / "FooPlugin.dll", plugins / named(folder, ".dll"));
    fs::copy_file(refhost::Scenario::programFolder() / "BarPlugin.dll", plugins / named(unspellable, ".dll"));
    game.startLoader();

    EXPECT_EQ(refhost::image::readBytes(0x19AA70, 6), (std::vector<std::uint8_t>{0x90, 0x91, 0, 0, 0, 0}));
    EXPECT_EQ(refhost::image::read<std::uint8_t>(0x19AA80), 0) << "the file the code page cannot name was applied";

    const std::string skipped = ": its name has characters outside the system's code page";
    const std::string resources = refhost::resources::directory();
    const std::vector<std::string> log = game.logLines();
    for (const std::string& line : {
             debugLine("[" + ansi + ".txt:1] applied patch successfully"),
             errorLine("[" + ansi + ".txt:2] invalid payload token"),
             errorLine("Skipped " + resources + "/patches\\?.txt" + skipped),
             infoLine("Plugin Foo 1.2.3 loaded."),
             infoLine("Skipped " + ansi + ".txt in plugins: not a .dll file, so not a plug-in."),
             errorLine("Failed to load plugin " + ansi + "-text.dll"),
             loadFailureLine(ansi + "-text.dll", ERROR_BAD_EXE_FORMAT),
             errorLine("Skipped " + resources + "/plugins\\?.dll" + skipped),
         }) {
        EXPECT_EQ(countOf(log, line), 1u) << line;
    }
    EXPECT_EQ(countOf(log, infoLine("Plugin Bar 4.5.6 loaded.")), 0u);
    EXPECT_EQ(log.back(), infoLine("HXZAModLoader initialized!"));
}

// The save directory is <game>/<row's name>: the cosave is written there, and found again by the
// load, which restores the scan entries that only the cosave holds; a failed save leaves no
// staged file behind.
TEST_P(HostTextTest, SaveAndLoadWithTheCosaveInTheSaveDirectory) {
    live::install({{450, 10}, 10}); // beyond the save block's 400 scans of ZA
    saves::install(game.folder() / folder);
    game.makeFolder(folder);
    game.startLoader();
    const std::map<std::int32_t, std::uint16_t> savedZA = live::scans(live::ZA);

    ASSERT_EQ(saves::save(1).result, gamemap::saveSucceeded);
    EXPECT_EQ(saveFolderFiles(), slotFiles(1));
    const std::vector<Bytes> previous = slotFileBytes(1);

    live::scramble();
    saves::failCall(saves::FileOp::Write, 3); // the slot data file
    EXPECT_EQ(saves::save(1).result, gamemap::saveFailed);
    EXPECT_EQ(saveFolderFiles(), slotFiles(1)) << "staged files left over";
    EXPECT_TRUE(slotFileBytes(1) == previous) << "the previous save was changed";

    ASSERT_EQ(saves::load(1).result, gamemap::loadSucceeded);
    EXPECT_EQ(live::scans(live::ZA), savedZA) << "the cosave was not read";
    EXPECT_EQ(saves::problems(), std::vector<std::string>{});
    EXPECT_EQ(live::problems(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(CodePages, HostTextTest, ::testing::ValuesIn(codePageRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace hxza::e2e
