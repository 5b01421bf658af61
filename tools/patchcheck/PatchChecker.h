#pragma once
// hxza-patchcheck: reads patch files with the loader's own line checks, in the order the loader
// applies them, and reports what the loader cannot tell: lines that overwrite bytes an earlier
// line wrote, and lines that touch bytes the loader itself writes at start-up.

#include "fixes/WrittenRanges.h"

#include <HXZAModLoader/Patching.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace hxza::tools {

class PatchChecker {
public:
    // Findings are written to `report` as they are found, one per line:
    //   <file>:<line>: error: <the loader's message>
    //   <file>:<line>: warning: <what overlaps what>
    explicit PatchChecker(std::ostream& report) : report(report) {}

    // A patch file, or a folder whose regular files are checked in the order the loader's listing
    // gives them.
    void check(const std::filesystem::path& path);
    // The lines of one patch file, named `file` in findings.
    void checkLines(std::istream& lines, const std::string& file);

    struct Counts {
        std::size_t files = 0;
        std::size_t patches = 0;
        std::size_t errors = 0;
        std::size_t warnings = 0;
    };
    const Counts& counts() const { return totals; }

    // A maximal run of consecutive host offsets that patch lines wrote, with the bytes the last
    // writer of each offset left there: what the host image holds once every file is applied.
    struct Run {
        std::uint64_t offset;
        ByteVector bytes;
    };
    std::vector<Run> finalBytes() const;

    const std::vector<std::filesystem::path>& checkedFiles() const { return files; }

private:
    struct Source {
        std::size_t file; // index into `files`
        std::size_t line;
    };
    // What one line wrote.
    struct Line {
        Source source;
        std::uint64_t offset;
        ByteVector bytes;
    };

    void checkFile(std::istream& lines, const std::filesystem::path& file);
    void error(const Source& where, const std::string& message);
    void warning(const Source& where, const std::string& message);
    void record(const Source& where, std::uint64_t offset, const ByteVector& bytes);

    std::ostream& report;
    Counts totals;
    std::vector<std::filesystem::path> files;
    std::vector<Line> lines;
    fixes::WrittenRanges<std::size_t> written; // which of `lines` last wrote each byte
};

// The command line: hxza-patchcheck [--merged FILE] PATH...; returns the exit code.
int runPatchCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace hxza::tools
