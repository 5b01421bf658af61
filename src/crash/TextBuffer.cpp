/*
 * Formats text into storage the caller owns without allocating. Every overload ends in the char
 * overload, which alone checks for room, sets the cut-off flag and records where the current line
 * begins. Numbers become digits in a 64-byte stack array first, and padTo uses the line start to
 * align columns.
 */
#include "crash/TextBuffer.h"

namespace hxza::crash {
namespace {

// The digits of `value` in `base`, most significant first, in `out` (room for 64 binary digits).
std::string_view digitsOf(std::uint64_t value, unsigned base, std::size_t minimum, char (&out)[64]) noexcept {
    constexpr char digitChars[] = "0123456789ABCDEF";
    // Digits are filled from the end of the array backwards. For example, 255 in base 16 with
    // minimum 4 gives "FF", then padding makes it "00FF".
    std::size_t first = sizeof out;
    do {
        out[--first] = digitChars[value % base];
        value /= base;
    } while (value != 0 && first > 0);
    while (sizeof out - first < minimum && first > 0) {
        out[--first] = '0';
    }
    return {out + first, sizeof out - first};
}

} // namespace

TextBuffer& TextBuffer::operator<<(std::string_view text) noexcept {
    for (const char c : text) {
        *this << c;
    }
    return *this;
}

TextBuffer& TextBuffer::operator<<(char c) noexcept {
    // Once the buffer is full, every later character is dropped and cutOff_ stays set until clear.
    if (size_ == capacity_) {
        cutOff_ = true;
        return *this;
    }
    storage_[size_++] = c;
    if (c == '\n') {
        lineStart_ = size_;
    }
    return *this;
}

TextBuffer& TextBuffer::operator<<(Hex number) noexcept {
    char digits[64];
    return *this << "0x" << digitsOf(number.value, 16, number.digits, digits);
}

TextBuffer& TextBuffer::operator<<(Dec number) noexcept {
    char digits[64];
    return *this << digitsOf(number.value, 10, number.digits, digits);
}

TextBuffer& TextBuffer::padTo(std::size_t column) noexcept {
    // Checking cutOff_ prevents an endless loop: once full, size_ never grows, so the column would
    // never be reached.
    while (size_ - lineStart_ < column && !cutOff_) {
        *this << ' ';
    }
    return *this;
}

void TextBuffer::clear() noexcept {
    size_ = 0;
    lineStart_ = 0;
    cutOff_ = false;
}

} // namespace hxza::crash
