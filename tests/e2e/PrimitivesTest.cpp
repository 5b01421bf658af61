// The exported patch primitives, called as a plug-in calls them: looked up in the loaded library
// by their decorated names, then used on host code in the spare area of the image.

#include "Exported.h"
#include "ImageChanges.h"
#include "LoaderTest.h"

#include "HostMap.h"
#include "Image.h"

#include <HXZAModLoader/Patching.h>

#include <optional>
#include <tuple>

namespace hxza::e2e {
namespace {

using namespace refhost;

// Looked up by the decorated names that plug-ins built with MinGW link against.
struct Primitives {
    explicit Primitives(HMODULE library)
        : getBaseOffset(exported<decltype(&::getBaseOffset)>(library, "_Z13getBaseOffsetv")),
          patchBytes(exported<decltype(&::patchBytes)>(library, "_Z10patchBytesRKSt6vectorIhSaIhEEy")),
          redirectCall(exported<decltype(&::redirectCall)>(library, "_Z12redirectCallPKvy")),
          redirectJump(exported<decltype(&::redirectJump)>(library, "_Z12redirectJumpPKvy")) {}

    decltype(&::getBaseOffset) getBaseOffset;
    decltype(&::patchBytes) patchBytes;
    decltype(&::redirectCall) redirectCall;
    decltype(&::redirectJump) redirectJump;
};

// A page-aligned spot in the spare area of the image, so a test may change its page's protection.
constexpr HostOffset site = map::spareBegin + 0x1000;

// A target address that is written into stubs but never run.
const void* const neverRun = reinterpret_cast<const void*>(0x0123456789ABCDEFull);

class PrimitivesTest : public LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        primitives.emplace(game.loadLoader());
        // Host code around the site, so that a write that strays shows.
        image::fillCode(site - 16, 64);
    }

    std::optional<Primitives> primitives;
};

TEST_F(PrimitivesTest, BaseIsTheMainModule) {
    EXPECT_EQ(primitives->getBaseOffset(), image::base());
}

// patchBytes --------------------------------------------------------------------------------

struct PatchCase {
    const char* name;
    HostOffset offset;
    std::vector<std::uint8_t> bytes;
};

class PatchBytesTest : public PrimitivesTest, public ::testing::WithParamInterface<PatchCase> {};

TEST_P(PatchBytesTest, WritesExactlyTheBytes) {
    const PatchCase& c = GetParam();
    const auto before = image::snapshot();
    primitives->patchBytes(c.bytes, c.offset);
    const auto after = image::snapshot();

    EXPECT_EQ(image::readBytes(c.offset, c.bytes.size()), c.bytes);
    EXPECT_EQ(strayChanges(before, after, {{c.offset, c.offset + c.bytes.size()}}), std::vector<Range>{});
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, PatchBytesTest,
    ::testing::Values(PatchCase{"NoBytes", site, {}},
                      PatchCase{"OneByte", site, {0x00}},
                      PatchCase{"SeveralBytes", site, {0x90, 0x91, 0x92, 0xC3}},
                      PatchCase{"AcrossPages", site - 2, {0x01, 0x02, 0x03, 0x04}}),
    [](const auto& info) { return std::string(info.param.name); });

// Redirection stubs -------------------------------------------------------------------------

enum class Branch { Call, Jump };

void redirect(const Primitives& p, Branch branch, const void* target, HostOffset offset) {
    (branch == Branch::Call ? p.redirectCall : p.redirectJump)(target, offset);
}

class RedirectionStubTest : public PrimitivesTest, public ::testing::WithParamInterface<Branch> {};

TEST_P(RedirectionStubTest, WritesTwelveBytesWithTheTargetLeastSignificantFirst) {
    const auto before = image::snapshot();
    redirect(*primitives, GetParam(), neverRun, site);
    const auto after = image::snapshot();

    const std::uint8_t branchModRm = GetParam() == Branch::Call ? 0xD0 : 0xE0; // FF D0: call rax, FF E0: jmp rax
    const std::vector<std::uint8_t> stub{0x48, 0xB8, 0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01, 0xFF, branchModRm};
    EXPECT_EQ(image::readBytes(site, map::redirectionSize), stub);
    EXPECT_EQ(strayChanges(before, after, {{site, site + map::redirectionSize}}), std::vector<Range>{});
}

INSTANTIATE_TEST_SUITE_P(Branches, RedirectionStubTest, ::testing::Values(Branch::Call, Branch::Jump),
                         [](const auto& info) { return std::string(info.param == Branch::Call ? "Call" : "Jump"); });

// Page protection ---------------------------------------------------------------------------

enum class Primitive { PatchBytes, RedirectCall, RedirectJump };

class ProtectionTest : public PrimitivesTest,
                       public ::testing::WithParamInterface<std::tuple<Primitive, DWORD>> {
protected:
    void TearDown() override {
        DWORD ignored;
        VirtualProtect(image::at(site), 1, image::protectionOf(site), &ignored);
    }
};

TEST_P(ProtectionTest, SitePageKeepsItsProtection) {
    const auto [primitive, protection] = GetParam();
    DWORD former;
    ASSERT_TRUE(VirtualProtect(image::at(site), 1, protection, &former));

    switch (primitive) {
    case Primitive::PatchBytes:
        primitives->patchBytes({0x90, 0x90, 0x90, 0x90}, site);
        break;
    case Primitive::RedirectCall:
        primitives->redirectCall(neverRun, site);
        break;
    case Primitive::RedirectJump:
        primitives->redirectJump(neverRun, site);
        break;
    }

    MEMORY_BASIC_INFORMATION page{};
    ASSERT_NE(VirtualQuery(image::at(site), &page, sizeof page), 0u);
    EXPECT_EQ(page.Protect, protection);
    EXPECT_NE(image::read<std::uint8_t>(site), image::codeFiller) << "the write did not happen";
}

std::string protectionCaseName(const ::testing::TestParamInfo<ProtectionTest::ParamType>& info) {
    static const char* const primitiveNames[] = {"PatchBytes", "RedirectCall", "RedirectJump"};
    return std::string(primitiveNames[static_cast<int>(std::get<0>(info.param))]) +
           (std::get<1>(info.param) == PAGE_EXECUTE_READ ? "OnCode" : "OnReadOnlyData");
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ProtectionTest,
    ::testing::Combine(::testing::Values(Primitive::PatchBytes, Primitive::RedirectCall, Primitive::RedirectJump),
                       ::testing::Values(DWORD{PAGE_EXECUTE_READ}, DWORD{PAGE_READONLY})),
    protectionCaseName);

// Control flow through planted stubs --------------------------------------------------------

using SixArgs = std::int64_t (*)(std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t);

// Arguments five and six travel on the stack: a jump keeps them where the host put them.
std::int64_t hostSum(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d, std::int64_t e, std::int64_t f) {
    return a + b + c + d + e + f;
}
std::int64_t weightedSum(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d, std::int64_t e,
                         std::int64_t f) {
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f;
}

TEST_F(PrimitivesTest, JumpAtRoutineEntryRunsTheTargetInItsPlace) {
    image::plantJump(site, reinterpret_cast<const void*>(&hostSum));
    const auto routine = image::routine<SixArgs>(site);
    ASSERT_EQ(routine(1, 10, 100, 1000, 10000, 100000), 111111);

    primitives->redirectJump(reinterpret_cast<const void*>(&weightedSum), site);
    EXPECT_EQ(routine(1, 10, 100, 1000, 10000, 100000), 654321);
}

int targetCalls = 0;
void countCall() {
    ++targetCalls;
}

TEST_F(PrimitivesTest, CallSiteReturnsToTheHostCodeAfterTheStub) {
    // A host routine with a 12-byte call site in its body, as the host's own code has them:
    //   sub rsp, 0x28 | <site: 12 bytes> | mov eax, 0x600DCA11 | add rsp, 0x28 | ret
    // The frame keeps the stack 16-byte aligned at the call, as the convention wants.
    const HostOffset routineOffset = site - 4;
    image::writeBytes(routineOffset, {0x48, 0x83, 0xEC, 0x28});
    image::writeBytes(site + map::redirectionSize,
                      {0xB8, 0x11, 0xCA, 0x0D, 0x60, 0x48, 0x83, 0xC4, 0x28, 0xC3});

    primitives->redirectCall(reinterpret_cast<const void*>(&countCall), site);
    const auto routine = image::routine<std::uint32_t (*)()>(routineOffset);
    EXPECT_EQ(routine(), 0x600DCA11u);
    EXPECT_EQ(targetCalls, 1);
}

} // namespace
} // namespace hxza::e2e
