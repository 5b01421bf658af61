// The archive list as the host builds it once the loader has started: configured archives first,
// then the host's own, through the loader's builder in place of the host's filling code.

#include "ImageChanges.h"
#include "LoaderTest.h"

#include "AccessorMap.h"
#include "Archive.h"
#include "HostRoutines.h"
#include "Image.h"

#include <string>
#include <vector>

namespace hxza::e2e {
namespace {

using namespace refhost;
using Names = std::vector<std::string>;

const Names hostNames{"HXDBP", "HXDBS", "HXDBA", "HXDB"};
const Names hostNamesWithSp{"HXDBP", "HXDBSP", "HXDBS", "HXDBA", "HXDB"};

Names operator+(Names front, const Names& back) {
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

std::string info(const std::string& message) {
    return "[    info] " + message;
}

// The log lines that begin with `prefix`, in order.
Names linesStartingWith(const Names& lines, const std::string& prefix) {
    Names found;
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

// The only host memory the builder may write: the count, the name slots and the pointer table.
std::vector<Range> listMemory() {
    return {{map::archiveCount, map::archiveCount + 8}, {map::archiveNameSlots, map::archiveTableEnd}};
}

class ArchiveTest : public LoaderTest {
protected:
    // Starts the loader with `config`, then the host builds its list. Checks what every build
    // must do: the host's own filling stays skipped, the host code after it runs, nothing outside
    // the list changes.
    void build(const std::string& config) {
        game.writeConfig(config);
        game.startLoader();
        hostRoutines::clearCalls();
        const auto before = image::snapshot();
        archive::build();
        const auto after = image::snapshot();

        EXPECT_EQ(archive::hostCallSiteCalls().count, 0u) << "the host's own call at the call site ran";
        EXPECT_EQ(archive::hostFillCalls().count, 0u) << "the host's own filling code ran";
        EXPECT_EQ(archive::continuationCalls().count, 1u) << "the host code after the list did not run once";
        EXPECT_EQ(strayChanges(before, after, listMemory()), std::vector<Range>{});
        EXPECT_TRUE(archive::guardIntact());
    }

    // The override announcements: (flag, name), each with the host's resource manager.
    std::vector<std::pair<std::uint64_t, std::string>> overrides() const {
        std::vector<std::pair<std::uint64_t, std::string>> seen;
        for (const auto& call : hostRoutines::callsTo(map::addArchiveOverrideRoutine)) {
            EXPECT_EQ(call.args[0], hostRoutines::bits(hostRoutines::resourceManager()));
            seen.emplace_back(call.args[1] & 0xFF, call.text);
        }
        return seen;
    }
};

struct ListCase {
    const char* name;
    const char* config;
    std::int32_t spArchive; // what the host routine that decides on "HXDBSP" returns
    Names listedBefore;     // entries the host lists before the builder runs
    Names list;
    Names folders;          // announced as overrides, flag 0
    Names infoLines;        // logged in this order (other lines between them allowed)
};

const Names emptyLog{info("initializing archive list..."), info("Archive list initialized.")};

const ListCase listCases[] = {
    {"NoArchiveSection", "", 0, {}, hostNames, {}, emptyLog},
    {"SpArchiveListedWhenTheHostSaysOne", "", 1, {}, hostNamesWithSp, {}, emptyLog},
    {"SpArchiveOnlyForExactlyOne", "", 2, {}, hostNames, {}, emptyLog},
    {"PackedThenFolderThenHost",
     "[Archive]\npacked = [\"mods/first.pack\", \"mods/second.pack\"]\nfolder = [\"mods/loose\"]\n", 1, {},
     Names{"mods/first.pack", "mods/second.pack", "mods/loose"} + hostNamesWithSp, {"mods/loose"},
     {info("initializing archive list..."), info("Packed Archive mods/first.pack added."),
      info("Packed Archive mods/second.pack added."), info("Folder Archive mods/loose added."),
      info("Archive list initialized.")}},
    {"NotAnArrayCountsAsEmpty", "[Archive]\npacked = \"mods/first.pack\"\nfolder = 3\n", 0, {}, hostNames, {},
     emptyLog},
    {"EntriesAlreadyListedStay", "[Archive]\nfolder = [\"mods/loose\"]\n", 0, {"EARLY"},
     Names{"EARLY", "mods/loose"} + hostNames, {"mods/loose"}, emptyLog},
};

class ArchiveListTest : public ArchiveTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ArchiveListTest, ListsConfiguredArchivesThenTheHostsOwn) {
    const ListCase& c = GetParam();
    hostRoutines::setResult(map::hasSpArchiveRoutine, static_cast<std::uint32_t>(c.spArchive));
    archive::preset(c.listedBefore);

    build(c.config);

    EXPECT_EQ(archive::names(), c.list);
    EXPECT_EQ(archive::count(), c.list.size());
    std::vector<std::pair<std::uint64_t, std::string>> expectedOverrides;
    for (const std::string& folder : c.folders) {
        expectedOverrides.emplace_back(0, folder);
    }
    EXPECT_EQ(overrides(), expectedOverrides);
    EXPECT_EQ(hostRoutines::callsTo(map::hasSpArchiveRoutine).size(), 1u);
    const Names log = game.logLines();
    Names infos;
    for (const std::string& line : linesStartingWith(log, info(""))) {
        if (std::find(c.infoLines.begin(), c.infoLines.end(), line) != c.infoLines.end()) {
            infos.push_back(line);
        }
    }
    EXPECT_EQ(infos, c.infoLines);
}

INSTANTIATE_TEST_SUITE_P(Configs, ArchiveListTest, ::testing::ValuesIn(listCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ArchiveTest, NonStringElementIsSkippedWithAnErrorNamingIt) {
    build("[Archive]\npacked = [\"mods/first.pack\", 7, \"mods/second.pack\"]\n");

    EXPECT_EQ(archive::names(), (Names{"mods/first.pack", "mods/second.pack"} + hostNames));
    const Names errors = linesStartingWith(game.logLines(), "[   error] ");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Archive.packed[1]"), std::string::npos) << errors[0];
}

// 40 configured names and the 4 host names meet 32 slots: the first 32 are listed, each other
// one is refused with an error naming it, and nothing beyond the slots and the table is written.
TEST_F(ArchiveTest, MoreNamesThanSlotsFillTheSlotsAndLogEachRefusal) {
    Names configured;
    std::string config = "[Archive]\npacked = [";
    for (int i = 0; i < 40; ++i) {
        configured.push_back("mods/archive" + std::to_string(i) + ".pack");
        config += (i ? ", \"" : "\"") + configured.back() + "\"";
    }
    build(config + "]\n");

    EXPECT_EQ(archive::count(), map::archiveSlotCount);
    const Names listed(configured.begin(), configured.begin() + map::archiveSlotCount);
    EXPECT_EQ(archive::names(), listed);
    const Names refused = Names(configured.begin() + map::archiveSlotCount, configured.end()) + hostNames;
    const Names errors = linesStartingWith(game.logLines(), "[   error] ");
    ASSERT_EQ(errors.size(), refused.size());
    for (std::size_t i = 0; i < refused.size(); ++i) {
        EXPECT_NE(errors[i].find(refused[i]), std::string::npos) << errors[i];
    }
    for (const std::string& name : refused) {
        EXPECT_EQ(indexOf(game.logLines(), info("Packed Archive " + name + " added.")), game.logLines().size())
            << name << " was refused but logged as added";
    }
}

struct LengthCase {
    const char* name;
    std::size_t length;
};

class LongNameTest : public ArchiveTest, public ::testing::WithParamInterface<LengthCase> {};

// A slot takes at most 126 characters and the NUL; the log carries the name in full.
TEST_P(LongNameTest, NameIsCutToTheSlotAndLoggedInFull) {
    std::string name;
    for (std::size_t i = 0; i < GetParam().length; ++i) {
        name += static_cast<char>('a' + i % 26);
    }
    build("[Archive]\npacked = [\"" + name + "\"]\n");

    const std::size_t kept = std::min<std::size_t>(name.size(), 126);
    EXPECT_EQ(archive::names(), (Names{name.substr(0, kept)} + hostNames));
    const std::vector<std::uint8_t> slot = archive::slotBytes(0);
    EXPECT_EQ(slot[kept], 0);
    for (std::size_t i = kept + 1; i < slot.size(); ++i) {
        EXPECT_EQ(slot[i], archive::untouched) << "slot byte " << i << " written";
    }
    EXPECT_NE(indexOf(game.logLines(), info("Packed Archive " + name + " added.")), game.logLines().size());
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongNameTest,
                         ::testing::Values(LengthCase{"Fits126", 126}, LengthCase{"Cut127", 127},
                                           LengthCase{"Cut300", 300}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace hxza::e2e
