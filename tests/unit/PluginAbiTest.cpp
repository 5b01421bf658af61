// Which C++ ABI a plug-in's file says it was built for: the SDK's marker first, then the C++ names
// it imports from the loader, then its linker. A plug-in that cannot be told is not served.

#include "PeFiles.h"

#include "core/PluginAbi.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using hxza::CxxAbi;
using namespace hxza::test;

const Library loaderMsvc = {"HXZAModLoader.dll", {"?getBaseOffset@@YAPEADXZ", "sq_open"}};
const Library loaderGnu = {"HXZAModLoader.dll", {"_Z13getBaseOffsetv", "sq_open"}};
const Library loaderC = {"HXZAModLoader.dll", {"sq_open", "sq_pushroottable"}};
const Library otherGnu = {"libother.dll", {"_Z5otherv"}};
const Export gnuMarker = {"hxzaPluginAbi", "gnu"};
const Export msvcMarker = {"hxzaPluginAbi", "msvc"};

struct AbiCase {
    const char* what;
    PeFile file;
    std::optional<CxxAbi> abi;
    std::string evidence;
};

TEST(PluginAbi, TheMarkerThenTheLoadersImportedNamesThenTheLinkerTellIt) {
    const AbiCase cases[] = {
        // The marker the SDK's entry point plants decides, whatever else the file holds.
        {"gnu marker", {{loaderC}, {gnuMarker}, 14, 0}, CxxAbi::Gnu, "marked by the SDK"},
        {"msvc marker", {{loaderC}, {msvcMarker}, 2, 40}, CxxAbi::Msvc, "marked by the SDK"},
        {"msvc marker, GNU names", {{loaderGnu}, {msvcMarker}, 2, 40}, CxxAbi::Msvc, "marked by the SDK"},
        {"unknown marker", {{loaderMsvc}, {{"hxzaPluginAbi", "arm64ec"}}, 14, 0}, std::nullopt,
         "its ABI marker says 'arm64ec', an ABI this loader does not know"},
        {"marker of control bytes", {{}, {{"hxzaPluginAbi", "g\x01"}}, 2, 40}, std::nullopt,
         "its ABI marker says 'g\\x01', an ABI this loader does not know"},
        {"marker longer than a word", {{loaderGnu}, {{"hxzaPluginAbi", std::string(40, 'g')}}, 2, 40}, CxxAbi::Gnu,
         "imports GNU-decorated names from HXZAModLoader.dll"},
        // Unmarked: the C++ names it imports from the loader, whatever its linker.
        {"MSVC names", {{loaderMsvc}, {}, 2, 40}, CxxAbi::Msvc, "imports MSVC-decorated names from HXZAModLoader.dll"},
        {"GNU names", {{loaderGnu}, {}, 14, 0}, CxxAbi::Gnu, "imports GNU-decorated names from HXZAModLoader.dll"},
        {"the loader's name in capitals", {{{"HXZAMODLOADER.DLL", {"?f@@YAXXZ"}}}, {}, 2, 40}, CxxAbi::Msvc,
         "imports MSVC-decorated names from HXZAModLoader.dll"},
        {"names of both ABIs", {{{"HXZAModLoader.dll", {"?f@@YAXXZ", "_Z1fv", "_Z1gv"}}}, {}, 14, 0}, std::nullopt,
         "it imports C++ names of both ABIs from HXZAModLoader.dll (1 MSVC-decorated, 2 GNU)"},
        // No C++ names from the loader (another library's do not count): the linker.
        {"C names, GNU ld", {{loaderC, otherGnu}, {}, 2, 40}, CxxAbi::Gnu, "linked by GNU ld 2.40"},
        {"nothing imported, lld-link", {{}, {}, 14, 0}, CxxAbi::Msvc, "linked by a Microsoft-compatible linker 14.0"},
        {"Visual C++ 5's linker", {{loaderC}, {}, 5, 0}, CxxAbi::Msvc, "linked by a Microsoft-compatible linker 5.0"},
        {"another linker", {{otherGnu}, {}, 3, 0}, std::nullopt,
         "its C++ ABI cannot be told: it has no ABI marker, imports no C++ names from HXZAModLoader.dll and its "
         "linker version 3.0 is neither GNU ld's nor a Microsoft-compatible one"},
    };
    for (const AbiCase& c : cases) {
        const Bytes bytes = build(c.file);
        const auto image = hxza::PeImage::read(bytes.data(), bytes.size());
        ASSERT_TRUE(image.has_value()) << c.what;
        const hxza::AbiVerdict verdict = hxza::judgeAbi(*image);
        EXPECT_EQ(verdict.abi, c.abi) << c.what;
        EXPECT_EQ(verdict.evidence, c.evidence) << c.what;
    }
}

TEST(PluginAbi, AnImportTableThatCannotBeReadTellsNothing) {
    Bytes bytes = build({{loaderMsvc}, {}, 14, 0});
    put64(bytes, rawAt + 2 * 20, 0x9000); // the first function's name lies outside the file
    const auto image = hxza::PeImage::read(bytes.data(), bytes.size());
    ASSERT_TRUE(image.has_value());
    const hxza::AbiVerdict verdict = hxza::judgeAbi(*image);
    EXPECT_EQ(verdict.abi, std::nullopt);
    EXPECT_EQ(verdict.evidence, "its import table cannot be read");
}

} // namespace
