// parseByteArray: the byte-list reader of patch files, exported for plug-ins.

#include "fixes/HexText.h"

#include <HXZAModLoader/Patching.h>

#include <cstdint>

namespace hxza::fixes {
namespace {

// White space as the classic locale's stream extraction skips it.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// strtol's reading (base 16) of a two-character token that must be consumed whole: two hex
// digits, or a sign and one digit (whose negative value keeps its low 8 bits). Read here by hand:
// strtol took most of the time of reading a patch file.
bool readToken(char first, char second, std::uint8_t& value) {
    const int low = hexDigit(second);
    if (low < 0) {
        return false;
    }
    if (first == '+' || first == '-') {
        value = static_cast<std::uint8_t>(first == '-' ? -low : low);
        return true;
    }
    const int high = hexDigit(first);
    if (high < 0) {
        return false;
    }
    value = static_cast<std::uint8_t>(high * 16 + low);
    return true;
}

} // namespace

HexToStringResult parseByteList(std::string_view text, ByteVector& out) {
    // Appended to `out` directly and cut back on failure, so a caller's reused vector saves an
    // allocation per call.
    const std::size_t kept = out.size();
    std::size_t pos = 0;
    // Token by token, as extraction from a string stream reads them: the text's end is only
    // noticed by a read that runs into it. So trailing white space, or an empty text, leads to
    // one more read that finds no token.
    bool reachedEnd = false;
    while (!reachedEnd) {
        while (pos < text.size() && isBlank(text[pos])) {
            ++pos;
        }
        const std::size_t start = pos;
        while (pos < text.size() && !isBlank(text[pos])) {
            ++pos;
        }
        reachedEnd = pos == text.size();
        if (pos - start != 2) {
            out.resize(kept);
            return HexToStringResult::InvalidTokenSize;
        }
        std::uint8_t value = 0;
        if (!readToken(text[start], text[start + 1], value)) {
            out.resize(kept);
            return HexToStringResult::InvalidToken;
        }
        out.push_back(value);
    }
    return HexToStringResult::Success;
}

} // namespace hxza::fixes

const HexToStringResult parseByteArray(const std::string& text, ByteVector& out) {
    return hxza::fixes::parseByteList(text, out);
}
