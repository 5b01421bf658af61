/*
 * Turns a BuildMismatch into a one-sentence refusal text in a caller's fixed buffer, without the C
 * runtime. describeMismatch opens a FixedText over the buffer, adds the opening with the loader
 * version, lets describeCheck add the clause for the mismatch kind, and closes the sentence.
 * FixedText cuts each piece to fit and keeps the zero at the end, so the returned length is what
 * actually fits.
 */
#include "host/BuildCheck.h"

namespace hxza::host {
namespace {

// Text into a fixed buffer, without the C runtime (HXZAProxy.dll has none): what does not fit is
// cut off, and the text always ends with a zero.
class FixedText {
public:
    FixedText(char* out, std::size_t capacity) : out_(out), capacity_(capacity) {
        if (capacity_ > 0) {
            out_[0] = '\0';
        }
    }

    FixedText& operator<<(const char* text) {
        if (capacity_ == 0) {
            return *this;
        }
        // `length_ + 1 < capacity_` keeps one byte for the zero: with capacity 4, at most three
        // characters are copied, and later pieces copy none.
        while (*text != '\0' && length_ + 1 < capacity_) {
            out_[length_++] = *text++;
        }
        out_[length_] = '\0';
        return *this;
    }

    // "0x" and the number in upper-case hexadecimal digits, as the log writes host offsets.
    FixedText& hex(std::uint64_t number) {
        char digits[2 + 16 + 1] = {'0', 'x'};
        int count = 0;
        char reversed[16];
        // do/while so that zero still yields one digit: hex(0) gives "0x0", and hex(0x1A) collects
        // 'A' then '1' and reverses them to "0x1A".
        do {
            reversed[count++] = "0123456789ABCDEF"[number & 0xF];
            number >>= 4;
        } while (number != 0);
        for (int i = 0; i < count; ++i) {
            digits[2 + i] = reversed[count - 1 - i];
        }
        digits[2 + count] = '\0';
        return *this << digits;
    }

    std::size_t size() const { return length_; }

private:
    char* out_;
    std::size_t capacity_;
    std::size_t length_ = 0;
};

void describeCheck(const BuildMismatch& mismatch, FixedText& text) {
    const HostPlace& place = *mismatch.place;
    switch (mismatch.kind) {
    case BuildMismatch::Kind::ImageTooSmall:
        text << "its image ends at host offset ";
        text.hex(mismatch.found) << ", before the " << place.what << " at host offset ";
        text.hex(place.offset);
        return;
    case BuildMismatch::Kind::StartupSlotNotCode:
        text << "the " << place.what << " at host offset ";
        text.hex(place.offset) << " holds ";
        text.hex(mismatch.found) << ", which is not an address of its code";
        return;
    case BuildMismatch::Kind::NotExecutable:
        text << "the " << place.what << " at host offset ";
        text.hex(place.offset) << " is not executable code";
        return;
    case BuildMismatch::Kind::NotWritable:
        text << "the " << place.what << " at host offset ";
        text.hex(place.offset) << " is not writable data";
        return;
    case BuildMismatch::Kind::None:
        return;
    }
}

} // namespace

std::size_t describeMismatch(const BuildMismatch& mismatch, char* out, std::size_t capacity) {
    FixedText text(out, capacity);
    // With no mismatch the buffer still holds the empty string, because the constructor wrote its
    // zero, and the length is 0.
    if (!mismatch) {
        return 0;
    }
    text << "This program is not the game build HXZAModLoader " << loaderVersion << " was made for (";
    describeCheck(mismatch, text);
    text << "): nothing was changed, the game runs without mods.";
    return text.size();
}

} // namespace hxza::host
