/*
 * Runs patch files through the loader's own line reader and adds checks the loader does not make.
 * check walks folders and opens files. checkFile feeds each line to fixes::readPatchLines through
 * a visitor that reports refused lines as errors and passes accepted ones to record. record warns
 * when a line touches a loader start-up write, stores the line and enters it in `written`, whose
 * callback reports each earlier line it overwrites. Once every path is checked, finalBytes
 * rebuilds what the last writers left, and runPatchCheck turns the counts into an exit code.
 */
#include "PatchChecker.h"

#include "core/FolderFiles.h"
#include "fixes/PatchFile.h"
#include "host/layout/StartupWrites.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

namespace hxza::tools {
namespace {

namespace fs = std::filesystem;

// Puts the count before the word and adds an s unless the count is 1: plural(1, "file") is "1
// file", plural(0, "error") is "0 errors".
std::string plural(std::size_t count, const char* word) {
    return fmt::format("{} {}{}", count, word, count == 1 ? "" : "s");
}

} // namespace

// Each finding bumps its total before printing. `where.file` must be an index that checkFile
// pushed into `files`, since that path names the file in the report.
void PatchChecker::error(const Source& where, const std::string& message) {
    ++totals.errors;
    report << fmt::format("{}:{}: error: {}\n", files[where.file].string(), where.line, message);
}

void PatchChecker::warning(const Source& where, const std::string& message) {
    ++totals.warnings;
    report << fmt::format("{}:{}: warning: {}\n", files[where.file].string(), where.line, message);
}

void PatchChecker::check(const fs::path& path) {
    std::error_code error;
    // Each regular file the listing gives goes back through check. Trouble the listing meets is
    // counted as an error and printed under the troubled path. If is_directory itself fails, the
    // path falls through to being opened as a file.
    if (fs::is_directory(path, error)) {
        forEachRegularFile(
            path, [this](const fs::path& file) { check(file); },
            [this](const FolderTrouble& trouble) {
                ++totals.errors;
                const std::string shown = trouble.path.string();
                report << fmt::format("{}: error: {}\n", shown, describe(trouble, shown));
            });
        return;
    }
    // Binary, as the loader opens them: the line reader drops the carriage return of CRLF itself.
    std::ifstream file(path, std::ios::binary);
    // An open failure is an error, but the path is never added to `files`, so it counts toward
    // neither the file total nor checkedFiles. fs::exists only picks the message.
    if (!file) {
        ++totals.errors;
        const bool exists = fs::exists(path, error);
        report << fmt::format("{}: error: {}\n", path.string(),
                              exists ? "cannot be opened; the loader would skip it without a word"
                                     : "no such file or folder");
        return;
    }
    checkFile(file, path);
}

void PatchChecker::checkLines(std::istream& lines, const std::string& file) {
    checkFile(lines, fs::path(file));
}

// The visitor carries this file's index into `files`, taken right after the push_back, so every
// finding from readPatchLines names this file. The file is counted even when every line is
// refused.
void PatchChecker::checkFile(std::istream& lines, const fs::path& file) {
    struct Visitor final : fixes::PatchLineVisitor {
        PatchChecker& checker;
        std::size_t file;
        Visitor(PatchChecker& checker, std::size_t file) : checker(checker), file(file) {}

        void patch(std::size_t number, std::uint64_t offset, const ByteVector& bytes) override {
            ++checker.totals.patches;
            checker.record({file, number}, offset, bytes);
        }
        void refused(std::size_t number, fixes::PatchLineError error) override {
            checker.error({file, number}, std::string(fixes::patchLineMessage(error)));
        }
    };
    ++totals.files;
    files.push_back(file);
    Visitor visitor(*this, files.size() - 1);
    fixes::readPatchLines(lines, visitor);
}

void PatchChecker::record(const Source& where, std::uint64_t offset, const ByteVector& bytes) {
    const std::uint64_t end = offset + bytes.size();
    // An empty line leaves no bytes. It is neither checked against start-up writes nor stored, so
    // it never shows up in overlap warnings or in the merged output.
    if (offset == end) {
        return;
    }
    // The loader writes these before the first patch file, so the line replaces its bytes.
    for (const host::StartupWrite& loader : host::startupWrites) {
        const std::uint64_t from = std::max(offset, loader.offset);
        const std::uint64_t to = std::min(end, loader.offset + loader.size);
        if (from < to) {
            warning(where, fmt::format("{} overwrites the loader's {} at {}", fixes::rangeText(from, to), loader.what,
                                       fixes::rangeText(loader.offset, loader.offset + loader.size)));
        }
    }
    // The line is stored before the write so that its index is lines.size() - 1. The callback gets
    // each earlier line's index with the part of it this line now covers.
    lines.push_back({where, offset, bytes});
    written.write(offset, end, lines.size() - 1, [&](std::uint64_t from, std::uint64_t to, std::size_t line) {
        const Line& earlier = lines[line];
        // The overlap is compared slice against slice, each relative to its own line's start.
        // Earlier bytes AA BB CC at 0x10 and new bytes BB DD at 0x11 overlap at 0x11..0x13, so BB
        // CC is compared with BB DD and the result is "different bytes".
        const bool same = std::equal(earlier.bytes.begin() + (from - earlier.offset),
                                     earlier.bytes.begin() + (to - earlier.offset), bytes.begin() + (from - offset));
        warning(where, fmt::format("{} already written by {}:{} ({}); this line wins", fixes::rangeText(from, to),
                                   files[earlier.source.file].string(), earlier.source.line,
                                   same ? "same bytes" : "different bytes"));
    });
}

// Each piece `written` reports is joined to the last run when it starts where that run ends;
// otherwise it opens a new run. Pieces 0x10..0x12 and 0x12..0x14 make one four-byte run at 0x10,
// while a second piece at 0x20 would start another. The bytes come from the line that last wrote
// the piece.
std::vector<PatchChecker::Run> PatchChecker::finalBytes() const {
    std::vector<Run> runs;
    written.forEach([&](std::uint64_t first, std::uint64_t end, std::size_t line) {
        if (runs.empty() || runs.back().offset + runs.back().bytes.size() != first) {
            runs.push_back({first, {}});
        }
        const Line& writer = lines[line];
        runs.back().bytes.insert(runs.back().bytes.end(), writer.bytes.begin() + (first - writer.offset),
                                 writer.bytes.begin() + (end - writer.offset));
    });
    return runs;
}

namespace {

constexpr const char* usage =
    "usage: hxza-patchcheck [--merged FILE] PATH...\n"
    "\n"
    "Checks patch files with the loader's own line checks. PATH is a patch file or a folder of\n"
    "them (its files in the order the loader lists them); give them in the order the loader\n"
    "applies them. Also warns about lines that overwrite bytes an earlier line wrote, and lines\n"
    "that touch bytes the loader itself writes at start-up.\n"
    "\n"
    "  --merged FILE  write one patch file holding exactly the bytes the loader would leave in\n"
    "                 the game once every line is applied\n"
    "\n"
    "Exit code: 0 clean, 1 errors (bad lines or unreadable paths), 2 warnings only, 3 bad usage.\n";

// Sixteen bytes per line, so the merged file stays readable.
void writeMerged(std::ostream& out, const std::vector<PatchChecker::Run>& runs) {
    out << "; The bytes the loader leaves in the game once the checked patch files are applied,\n"
           "; merged by hxza-patchcheck.\n";
    for (const PatchChecker::Run& run : runs) {
        for (std::size_t at = 0; at < run.bytes.size(); at += 16) {
            // Offsets print as uppercase hex padded to seven digits. A 20-byte run at 0x1234 gives
            // 0x0001234= with sixteen bytes, then 0x0001244= with the last four.
            std::string line = fmt::format("0x{:07X}=", run.offset + at);
            const std::size_t stop = std::min(run.bytes.size(), at + 16);
            for (std::size_t i = at; i < stop; ++i) {
                if (i != at) {
                    line += ' ';
                }
                line += fmt::format("{:02X}", run.bytes[i]);
            }
            out << line << '\n';
        }
    }
}

} // namespace

int runPatchCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::vector<fs::path> paths;
    std::optional<fs::path> merged;
    // Options and paths may mix in any order. -h or --help anywhere returns at once, a later
    // --merged replaces an earlier one, and a single-dash word other than -h is taken as a path.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-h" || args[i] == "--help") {
            out << usage;
            return 0;
        }
        if (args[i] == "--merged") {
            if (i + 1 == args.size()) {
                err << "hxza-patchcheck: --merged needs a file name\n" << usage;
                return 3;
            }
            merged = fs::path(args[++i]);
        } else if (args[i].starts_with("--")) {
            err << fmt::format("hxza-patchcheck: unknown option {}\n", args[i]) << usage;
            return 3;
        } else {
            paths.emplace_back(args[i]);
        }
    }
    if (paths.empty()) {
        err << usage;
        return 3;
    }

    // Paths are checked in the order given, because later lines win overlaps.
    PatchChecker checker(out);
    for (const fs::path& path : paths) {
        checker.check(path);
    }
    const PatchChecker::Counts& counts = checker.counts();
    // For example "2 files, 5 patch lines: 0 errors, 1 warning".
    out << fmt::format("{}, {}: {}, {}\n", plural(counts.files, "file"), plural(counts.patches, "patch line"),
                       plural(counts.errors, "error"), plural(counts.warnings, "warning"));

    // The merged file is written even when errors were found. Refused lines never reach record, so
    // they contribute no bytes.
    if (merged) {
        // Never over a checked file: the merged file would replace the patches it came from.
        for (const fs::path& file : checker.checkedFiles()) {
            std::error_code error;
            // With the error_code overload, a merged path that does not exist yet compares as not
            // equivalent, so it gets written.
            if (fs::equivalent(file, *merged, error)) {
                err << fmt::format("hxza-patchcheck: {} is one of the checked files; not overwritten\n",
                                   merged->string());
                return 1;
            }
        }
        std::ofstream file(*merged, std::ios::binary | std::ios::trunc);
        writeMerged(file, checker.finalBytes());
        // A stream that failed to open also fails this flush, so either case reports "cannot
        // write" and returns 1.
        if (!file.flush()) {
            err << fmt::format("hxza-patchcheck: cannot write {}\n", merged->string());
            return 1;
        }
    }
    // Errors outrank warnings: any error gives 1, warnings alone give 2, and nothing gives 0.
    if (counts.errors != 0) {
        return 1;
    }
    return counts.warnings != 0 ? 2 : 0;
}

} // namespace hxza::tools
