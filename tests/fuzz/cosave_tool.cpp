// Fuzz target: hxza-cosave's info, json and verify on whole cosave files.
//
// Whatever the file holds (hostile names, overlapping or out-of-order payloads, short sections),
// the inspector must not crash, and all three commands must agree with the loader's own parser:
// accepted (exit 0) exactly when parseImage accepts the file or it is empty, refused (exit 1)
// otherwise. json must say the same in its "accepted" field. Removing a section of an accepted
// file leaves one the loader accepts, with the other sections as they were; and the commit
// record recovery reads from a cosave is read without a crash.

#include "FuzzSupport.h"

#include "CosaveTool.h"
#include "cosave/CosaveRegistry.h"
#include "cosave/SlotCommit.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One scratch file per fuzzing process: the tool reads files only.
    static const std::string file = "/tmp/hxza-fuzz-cosave-tool-" + std::to_string(getpid()) + ".bin";
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);

    CosaveRegistry registry;
    std::uint32_t version = 0;
    const bool accepted =
        size == 0 || registry.parseImage(data, size, version) == CosaveRegistry::ParseResult::Ok;
    const int expected = accepted ? hxza::tools::exitOk : hxza::tools::exitRefused;

    for (const char* command : {"info", "json", "verify"}) {
        std::ostringstream out;
        std::ostringstream err;
        const int code = hxza::tools::runCosaveTool({command, file}, out, err);
        HXZA_FUZZ_CHECK(code == expected);
        if (std::string(command) == "json") {
            const bool saysAccepted = out.str().find("\"accepted\": true") != std::string::npos;
            HXZA_FUZZ_CHECK(saysAccepted == accepted);
        }
    }
    hxza::cosave::commitRecordOf(data, size);

    if (accepted && !registry.payloads().empty()) {
        const std::string removed = registry.payloads().begin()->first;
        std::ostringstream out;
        std::ostringstream err;
        const int code = hxza::tools::runCosaveTool({"remove", file, removed}, out, err);
        // A name that fills its whole field (never the loader's) would be cut by a rewrite: refused.
        const bool fullName = std::any_of(registry.payloads().begin(), registry.payloads().end(),
                                          [](const auto& entry) { return entry.first.size() > 23; });
        HXZA_FUZZ_CHECK(code == (fullName ? hxza::tools::exitRefused : hxza::tools::exitOk));
        if (!fullName) {
            std::ifstream in(file, std::ios::binary);
            const std::string rest{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            CosaveRegistry reread;
            HXZA_FUZZ_CHECK(reread.parseImage(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size(),
                                              version) == CosaveRegistry::ParseResult::Ok);
            for (const auto& [name, payload] : registry.payloads()) {
                if (name != removed && name != "keptSections") {
                    HXZA_FUZZ_CHECK(reread.payloads().count(name) == 1 && reread.payloads().at(name) == payload);
                }
            }
            HXZA_FUZZ_CHECK(reread.payloads().count(removed) == 0);
        }
    }
    std::remove(file.c_str());
    return 0;
}
