// parseByteArray: the byte-list reader of patch files, exported for plug-ins.

#include <HXZAModLoader/Patching.h>

#include <cstdlib>

namespace {

// White space as the classic locale's stream extraction skips it.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

const HexToStringResult parseByteArray(const std::string& text, ByteVector& out) {
    ByteVector bytes;
    bytes.reserve(text.size() / 3 + 1);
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
            return HexToStringResult::InvalidTokenSize;
        }
        // strtol's reading of two characters: two hex digits, or a sign and one digit (whose
        // negative value keeps its low 8 bits).
        const char token[3] = {text[start], text[start + 1], '\0'};
        char* end = nullptr;
        const long value = std::strtol(token, &end, 16);
        if (end != token + 2) {
            return HexToStringResult::InvalidToken;
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
    return HexToStringResult::Success;
}
