// What start-up writes into the host image: the fixed frame-timing patches always, the VSync
// switch and the frame-rate limit as config.toml says, and nothing else.

#include "ImageChanges.h"
#include "LoaderTest.h"

#include "FrameTiming.h"
#include "HostMap.h"
#include "Image.h"

#include <optional>

namespace hxza::e2e {
namespace {

using namespace refhost;

struct ConfigCase {
    const char* name;
    const char* config;                  // nullptr: no config.toml at all
    bool vsyncOff;                       // 0x00 at the VSync switch
    std::optional<std::int32_t> frameRate; // none: the host's target frame rate stays untouched
};

const ConfigCase configCases[] = {
    {"NoConfigFile", nullptr, false, 60},
    {"EmptyConfig", "", false, 60},
    // The VSync switch is read as a boolean: true or any nonzero integer.
    {"VSyncTrue", "[Patches]\nDisableVSync = true\n", true, 60},
    {"VSyncOne", "[Patches]\nDisableVSync = 1\n", true, 60},
    {"VSyncFalse", "[Patches]\nDisableVSync = false\n", false, 60},
    {"VSyncZero", "[Patches]\nDisableVSync = 0\n", false, 60},
    {"VSyncString", "[Patches]\nDisableVSync = \"true\"\n", false, 60},
    // The frame-rate limit reaches the host at once; values below 1 are ignored.
    {"FpsLimit144", "[Patches]\nFPSLimit = 144\n", false, 144},
    {"FpsLimitOne", "[Patches]\nFPSLimit = 1\n", false, 1},
    {"FpsLimitZero", "[Patches]\nFPSLimit = 0\n", false, std::nullopt},
    {"FpsLimitNegative", "[Patches]\nFPSLimit = -5\n", false, std::nullopt},
    // A syntax error anywhere voids the whole file.
    {"SyntaxError", "[Patches]\nDisableVSync = true\nFPSLimit = 144\n= 3\n", false, 60},
};

class StartupPatchesTest : public LoaderTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(StartupPatchesTest, WritesFixedPatchesAndConfiguredValuesOnly) {
    const ConfigCase& c = GetParam();
    if (c.config != nullptr) {
        game.writeConfig(c.config);
    }
    game.loadLoader();
    const auto before = image::snapshot();
    game.startLoader();
    const auto after = image::snapshot();

    for (const map::FixedPatch& patch : map::fixedPatches) {
        const std::vector<std::uint8_t> expected(patch.bytes, patch.bytes + patch.size);
        EXPECT_EQ(image::readBytes(patch.offset, patch.size), expected) << "fixed patch at " << std::hex << patch.offset;
    }
    EXPECT_EQ(image::read<std::uint8_t>(map::vsyncSwitch), c.vsyncOff ? 0x00 : image::codeFiller);
    EXPECT_EQ(frameTiming::targetFrameRate(), c.frameRate.value_or(frameTiming::initialTargetFrameRate));
    EXPECT_EQ(strayChanges(before, after, startupWrites()), std::vector<Range>{});
}

INSTANTIATE_TEST_SUITE_P(Config, StartupPatchesTest, ::testing::ValuesIn(configCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace hxza::e2e
