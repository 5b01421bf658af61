#pragma once
// Patch files: plain-text lines "<hex offset>=<hex bytes>" written into the host image at start-up.

#include <HXZAModLoader/Patching.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <string_view>

namespace hxza::fixes {

class WriteConflicts;

// Why a line of a patch file is refused.
enum class PatchLineError {
    InvalidFormat,    // no "="
    InvalidOffset,    // the offset text is not one hexadecimal number
    OutOfBounds,      // the offset, or the last byte, lies past the host image
    InvalidTokenSize, // a byte token is not two characters, or a token is missing
    InvalidToken,     // a two-character token is not hexadecimal
    // The whole file, as line 1: UTF-16 text, which no line of it can be read as.
    Utf16LittleEndian,
    Utf16BigEndian,
};

// The loader's log text for a refused line, without the "[<file>:<line>] " in front of it.
std::string_view patchLineMessage(PatchLineError error);

// What reading a patch file finds, line by line. `number` counts every line from 1, comments and
// empty lines included. `bytes` is valid during the call only.
class PatchLineVisitor {
public:
    virtual void patch(std::size_t number, std::uint64_t offset, const ByteVector& bytes) = 0;
    virtual void refused(std::size_t number, PatchLineError error) = 0;

protected:
    ~PatchLineVisitor() = default;
};

// Reads every line of `lines` with the loader's checks: the one reader behind applying patch
// files and checking them. Patch files are text files: a Ctrl-Z byte (0x1A) ends the file, as
// the Windows C runtime's text mode has it; the part of its line before it still counts. A UTF-8
// byte-order mark at the start (Notepad writes one) is not part of line 1; a UTF-16 file is
// refused whole, as line 1.
void readPatchLines(std::istream& lines, PatchLineVisitor& visitor);

// Writes one checked patch: into a write batch in the loader, a fake image in tests.
using PatchWriter = std::function<void(const ByteVector& bytes, std::uint64_t offset)>;

// What became of a patch file's lines: written, or refused with an error (comments and empty lines
// are neither).
struct PatchCounts {
    std::size_t applied = 0;
    std::size_t skipped = 0;
};

// Applies every valid line of `lines` through `write` and logs each bad line with
// "[<name>:<line>] ..."; a bad line never stops the rest. Each applied line is recorded for crash
// reports and, with `conflicts`, checked against what other writers wrote before.
PatchCounts applyPatchLines(std::istream& lines, std::string_view name, const PatchWriter& write,
                            WriteConflicts* conflicts = nullptr);

// Opens the file and applies its lines, naming it `name` in messages (the loader gives its file
// name in the host's code page, the text its log is written in), then logs what became of them
// ("Patch file <name>: <n> lines applied, <n> skipped"). A file that cannot be opened is logged
// as an error and has no counts.
std::optional<PatchCounts> applyPatchFile(const std::filesystem::path& path, std::string_view name,
                                          const PatchWriter& write, WriteConflicts* conflicts = nullptr);

} // namespace hxza::fixes
