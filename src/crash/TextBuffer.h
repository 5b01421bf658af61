#pragma once
// Text written into storage the caller owns, never allocating: the crash report is formatted with
// it while the heap may be broken. What does not fit is cut off, and the buffer says so.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace hxza::crash {

// "0x" and the value in upper-case hexadecimal, zero-padded to at least `digits` digits.
struct Hex {
    std::uint64_t value;
    std::size_t digits = 1;
};

// The value in decimal, zero-padded to at least `digits` digits.
struct Dec {
    std::uint64_t value;
    std::size_t digits = 1;
};

// A name kept in place, cut to fit: the crash-time tables hold their texts so.
template <std::size_t Capacity>
class FixedText {
public:
    void assign(std::string_view text) noexcept {
        length_ = text.size() < Capacity ? text.size() : Capacity;
        std::memcpy(text_, text.data(), length_);
    }
    std::string_view view() const noexcept { return {text_, length_}; }

private:
    char text_[Capacity] = {};
    std::size_t length_ = 0;
};

class TextBuffer {
public:
    TextBuffer(char* storage, std::size_t capacity) noexcept : storage_(storage), capacity_(capacity) {}

    TextBuffer& operator<<(std::string_view text) noexcept;
    TextBuffer& operator<<(char c) noexcept;
    TextBuffer& operator<<(Hex number) noexcept;
    TextBuffer& operator<<(Dec number) noexcept;

    // Spaces up to column `column` of the current line (nothing when the line is that long).
    TextBuffer& padTo(std::size_t column) noexcept;

    std::string_view text() const noexcept { return {storage_, size_}; }
    // Something did not fit.
    bool cutOff() const noexcept { return cutOff_; }
    void clear() noexcept;

private:
    char* storage_;
    std::size_t capacity_;
    std::size_t size_ = 0;
    std::size_t lineStart_ = 0;
    bool cutOff_ = false;
};

} // namespace hxza::crash
