// Fuzz target: the patch checker's bookkeeping of who wrote which bytes.
//
// The input is cut at NUL bytes into patch files, checked in order. The checker's final bytes
// must be what writing every accepted line byte by byte leaves, as maximal runs in offset order;
// and a line must get an "already written" warning exactly when it writes a byte an earlier
// accepted line wrote.

#include "FuzzSupport.h"

#include "PatchChecker.h"
#include "fixes/PatchFile.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every accepted line of the files, byte by byte, and the lines that wrote over earlier bytes.
struct Reference final : hxza::fixes::PatchLineVisitor {
    std::map<std::uint64_t, std::uint8_t> image;
    std::set<std::pair<std::size_t, std::size_t>> overwriting; // file, line
    std::size_t file = 0;

    void patch(std::size_t number, std::uint64_t offset, const ByteVector& bytes) override {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (!image.try_emplace(offset + i, bytes[i]).second) {
                image[offset + i] = bytes[i];
                overwriting.emplace(file, number);
            }
        }
    }
    void refused(std::size_t, hxza::fixes::PatchLineError) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> files;
    for (std::size_t at = 0;;) {
        const std::size_t cut = input.find('\0', at);
        files.push_back(input.substr(at, cut == std::string::npos ? std::string::npos : cut - at));
        if (cut == std::string::npos) {
            break;
        }
        at = cut + 1;
    }

    std::ostringstream report;
    hxza::tools::PatchChecker checker(report);
    Reference reference;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::istringstream forChecker(files[i]);
        checker.checkLines(forChecker, std::to_string(i));
        std::istringstream forReference(files[i]);
        reference.file = i;
        hxza::fixes::readPatchLines(forReference, reference);
    }

    std::map<std::uint64_t, std::uint8_t> final;
    std::uint64_t previousEnd = 0;
    bool first = true;
    for (const auto& run : checker.finalBytes()) {
        HXZA_FUZZ_CHECK(!run.bytes.empty());
        HXZA_FUZZ_CHECK(first || run.offset > previousEnd); // sorted, and apart from the last run
        first = false;
        previousEnd = run.offset + run.bytes.size();
        for (std::size_t i = 0; i < run.bytes.size(); ++i) {
            final[run.offset + i] = run.bytes[i];
        }
    }
    HXZA_FUZZ_CHECK(final == reference.image);

    // "<file>:<line>: warning: ... already written by ..."
    std::set<std::pair<std::size_t, std::size_t>> warned;
    std::istringstream lines(report.str());
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" already written by ") == std::string::npos) {
            continue;
        }
        const std::size_t colon = line.find(':');
        warned.emplace(std::stoul(line.substr(0, colon)), std::stoul(line.substr(colon + 1)));
    }
    HXZA_FUZZ_CHECK(warned == reference.overwriting);
    return 0;
}
