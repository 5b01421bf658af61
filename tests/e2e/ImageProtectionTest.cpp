// The host image has the page protections of the game's executable: code read-execute, read-only
// data read-only, data read-write (HostMap.h: map::sections). A start-up step that wrote code
// without the patching primitives would fault; one that changed a page's protection and left it
// so shows here. The run plants the loader's own patches and hooks, patch-file lines (in code, in
// read-only data, in data, and across the boundaries between them) and a plug-in's patches and
// redirections.

#include "SaveTest.h"
#include "ScriptTest.h"

#include "Image.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace hxza::e2e {
namespace {

using namespace refhost;

// What each line writes, and the sections it lies in.
const struct {
    HostOffset offset;
    std::vector<std::uint8_t> bytes;
} patchLines[] = {
    {0x19AA70, {0x90, 0x90, 0x90}}, // code
    {0x8BEFFE, {0x01, 0x02, 0x03, 0x04}}, // code, then read-only data
    {0x8BF100, {0x05, 0x06}},             // read-only data
    {0x8BFFFE, {0x07, 0x08, 0x09, 0x0A}}, // read-only data, then data
    {0x8C1000, {0x0B}},                   // data
};

class ImageProtectionTest : public SaveTest {
protected:
    void prepareGameFolder() override {
        std::string text;
        for (const auto& line : patchLines) {
            char offset[24];
            std::snprintf(offset, sizeof offset, "0x%llX=", static_cast<unsigned long long>(line.offset));
            text += offset;
            for (std::size_t i = 0; i < line.bytes.size(); ++i) {
                char hex[4];
                std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", line.bytes[i]);
                text += hex;
            }
            text += "\n";
        }
        game.writeFile("patches/sections.txt", text);
        installPlugin(game, "SdkPlugin.dll");
    }
};

TEST_F(ImageProtectionTest, EveryPageHasItsSectionsProtectionAfterStartUp) {
    for (const auto& line : patchLines) {
        ASSERT_EQ(image::readBytes(line.offset, line.bytes.size()), line.bytes) << std::hex << line.offset;
    }
    ASSERT_EQ(countOf(game.logLines(), infoLine("Plugin SdkPlugin 2.0.7 loaded.")), 1u);

    std::vector<std::string> changed;
    for (HostOffset page = image::firstOffset(); page < image::endOffset(); page += 4096) {
        MEMORY_BASIC_INFORMATION info{};
        ASSERT_NE(VirtualQuery(image::at(page), &info, sizeof info), 0u);
        // A data page of the executable that was never written is still copy-on-write: the same
        // access as read-write.
        const DWORD expected = image::protectionOf(page);
        if (info.Protect != expected && !(expected == PAGE_READWRITE && info.Protect == PAGE_WRITECOPY)) {
            char text[96];
            std::snprintf(text, sizeof text, "host offset 0x%llX: protection 0x%lX instead of 0x%lX",
                          static_cast<unsigned long long>(page), static_cast<unsigned long>(info.Protect),
                          expected);
            changed.push_back(text);
        }
    }
    EXPECT_EQ(changed, std::vector<std::string>{});
}

} // namespace
} // namespace hxza::e2e
