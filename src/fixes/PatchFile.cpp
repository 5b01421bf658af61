#include "fixes/PatchFile.h"

#include "core/Log.h"
#include "crash/WriteHistory.h"
#include "fixes/HexText.h"
#include "fixes/WriteConflicts.h"
#include "host/layout/PatchBounds.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace hxza::fixes {
namespace {

enum class OffsetError { NotHex, OutOfBounds };

// The form nearly every patch line uses, "0x" and up to 15 hexadecimal digits (or the digits
// alone), read by hand: strtoll costs as much as the rest of the line. Anything else is left to
// strtoll, which reads this form to the same value.
std::optional<std::uint64_t> plainOffset(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    if (text.empty() || text.size() > 15) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

// The offset text as strtoll reads it in base 16 (leading white space, a sign and a 0x prefix
// allowed), consumed whole.
std::optional<std::uint64_t> parseOffset(std::string_view text, OffsetError& error) {
    std::uint64_t value = 0;
    if (const auto plain = plainOffset(text)) {
        value = *plain;
    } else {
        const std::string copy(text); // strtoll needs the terminating NUL
        char* end = nullptr;
        value = static_cast<std::uint64_t>(std::strtoll(copy.c_str(), &end, 16));
        if (end == copy.c_str() || end != copy.c_str() + copy.size()) {
            error = OffsetError::NotHex;
            return std::nullopt;
        }
    }
    // Taken as unsigned, so a negative offset is out of bounds as well; so is one too large for
    // 64 bits, which strtoll saturates.
    if (value > host::lastPatchableOffset) {
        error = OffsetError::OutOfBounds;
        return std::nullopt;
    }
    return value;
}

constexpr char endOfText = '\x1A'; // Ctrl-Z

// What the first bytes of a file say of its text. A byte-order mark says it outright; UTF-16
// without one still shows in its first character, whose other byte is zero in ASCII text.
enum class TextStart { Plain, Utf8Mark, Utf16LittleEndian, Utf16BigEndian };

TextStart textStart(std::istream& in) {
    const std::istream::pos_type start = in.tellg();
    char first[2] = {};
    in.read(first, 2);
    const auto byte = [&](int i) { return static_cast<unsigned char>(first[i]); };
    if (in.gcount() == 2) {
        if ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) != 0 && byte(1) == 0)) {
            return TextStart::Utf16LittleEndian;
        }
        if ((byte(0) == 0xFE && byte(1) == 0xFF) || (byte(0) == 0 && byte(1) != 0)) {
            return TextStart::Utf16BigEndian;
        }
        if (byte(0) == 0xEF && byte(1) == 0xBB && in.peek() == 0xBF) {
            in.get();
            return TextStart::Utf8Mark;
        }
    }
    // Not a mark: the bytes belong to line 1.
    in.clear();
    in.seekg(start);
    return TextStart::Plain;
}

// Lines of a text file as the Windows C runtime's text mode reads them, on every platform: a line
// feed's carriage return is not part of the line, and a Ctrl-Z ends the file.
class TextLines {
public:
    explicit TextLines(std::istream& in) : in(in) {}

    bool next(std::string& line) {
        if (ended || !std::getline(in, line)) {
            return false;
        }
        if (const std::size_t end = line.find(endOfText); end != std::string::npos) {
            line.resize(end);
            ended = true; // and, as at the end of a file, a carriage return before it stays
        } else if (!in.eof() && !line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        return true;
    }

private:
    std::istream& in;
    bool ended = false;
};

} // namespace

std::string_view patchLineMessage(PatchLineError error) {
    switch (error) {
    case PatchLineError::InvalidFormat:
        return "invalid patch format, must be <offset>=<values>";
    case PatchLineError::InvalidOffset:
        return "invalid offset, must be a hexadecimal number, e.g. 0x123456";
    case PatchLineError::OutOfBounds:
        return "offset out of bounds";
    case PatchLineError::InvalidTokenSize:
        return "invalid payload token size, must be two hexadecimal numbers per token";
    case PatchLineError::InvalidToken:
        return "invalid payload token";
    case PatchLineError::Utf16LittleEndian:
        return "the file is UTF-16 (little-endian) text, not read: save it as UTF-8 or ANSI";
    case PatchLineError::Utf16BigEndian:
        return "the file is UTF-16 (big-endian) text, not read: save it as UTF-8 or ANSI";
    }
    return "invalid patch line";
}

void readPatchLines(std::istream& lines, PatchLineVisitor& visitor) {
    switch (textStart(lines)) {
    case TextStart::Utf16LittleEndian:
        visitor.refused(1, PatchLineError::Utf16LittleEndian);
        return;
    case TextStart::Utf16BigEndian:
        visitor.refused(1, PatchLineError::Utf16BigEndian);
        return;
    case TextStart::Utf8Mark:
    case TextStart::Plain:
        break;
    }
    // Reused from line to line: after the first lines, reading a line allocates nothing.
    TextLines textLines(lines);
    std::string line;
    ByteVector bytes;
    for (std::size_t number = 1; textLines.next(line); ++number) {
        if (line.empty() || line.front() == ';') {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            visitor.refused(number, PatchLineError::InvalidFormat);
            continue;
        }
        OffsetError offsetError{};
        const std::string_view text(line);
        const auto offset = parseOffset(text.substr(0, equals), offsetError);
        if (!offset) {
            visitor.refused(number, offsetError == OffsetError::NotHex ? PatchLineError::InvalidOffset
                                                                       : PatchLineError::OutOfBounds);
            continue;
        }
        bytes.clear();
        switch (parseByteList(text.substr(equals + 1), bytes)) {
        case HexToStringResult::InvalidTokenSize:
            visitor.refused(number, PatchLineError::InvalidTokenSize);
            continue;
        case HexToStringResult::InvalidToken:
            visitor.refused(number, PatchLineError::InvalidToken);
            continue;
        case HexToStringResult::Success:
            break;
        }
        // The bytes must end inside the host image too, not only start there: a long line at
        // the last offsets would otherwise write past the image and crash the host.
        if (bytes.size() > host::lastPatchableOffset + 1 - *offset) {
            visitor.refused(number, PatchLineError::OutOfBounds);
            continue;
        }
        visitor.patch(number, *offset, bytes);
    }
}

PatchCounts applyPatchLines(std::istream& lines, std::string_view name, const PatchWriter& write,
                            WriteConflicts* conflicts) {
    struct Applier final : PatchLineVisitor {
        std::string_view name;
        const PatchWriter& write;
        WriteConflicts* conflicts;
        WriteConflicts::WriterId writer = 0;
        crash::PatchFileRecorder record; // which line wrote which bytes, for crash reports
        PatchCounts counts;
        Applier(std::string_view name, const PatchWriter& write, WriteConflicts* conflicts)
            : name(name), write(write), conflicts(conflicts), record(name) {
            if (conflicts) {
                writer = conflicts->patchFile(name);
            }
        }

        void patch(std::size_t number, std::uint64_t offset, const ByteVector& bytes) override {
            HXZA_LOG(debug) << fmt::format("[{}:{}] applied patch successfully", name, number);
            write(bytes, offset);
            record.wrote(number, offset, bytes.size());
            if (conflicts) {
                conflicts->wrote(writer, crash::WriteKind::PatchLine, static_cast<std::uint32_t>(number), offset,
                                 bytes.size());
            }
            ++counts.applied;
        }
        void refused(std::size_t number, PatchLineError error) override {
            HXZA_LOG(error) << fmt::format("[{}:{}] {}", name, number, patchLineMessage(error));
            ++counts.skipped;
        }
    } applier(name, write, conflicts);
    readPatchLines(lines, applier);
    return applier.counts;
}

std::optional<PatchCounts> applyPatchFile(const std::filesystem::path& path, std::string_view name,
                                          const PatchWriter& write, WriteConflicts* conflicts) {
    // Binary mode: the line reader does what text mode does itself, identically on every
    // platform the loader's logic is tested on.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        HXZA_LOG(error) << fmt::format("Patch file {} cannot be opened, skipped", name);
        return std::nullopt;
    }
    const PatchCounts counts = applyPatchLines(file, name, write, conflicts);
    HXZA_LOG(info) << fmt::format("Patch file {}: {} lines applied, {} skipped", name, counts.applied, counts.skipped);
    return counts;
}

} // namespace hxza::fixes
