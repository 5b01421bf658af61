#pragma once
// Text for the proxy, which runs without a C or C++ runtime (no heap, no standard strings): a
// fixed buffer that holds any Windows path (up to 32,767 characters) with a log line around it.
// What does not fit is cut off; the text always ends with a zero. Only for objects of static
// storage, which start empty: a buffer this size does not belong on the stack.

#include <windows.h>

namespace hxza::proxy {

class WideText {
public:
    static constexpr DWORD capacity = 32768 + 1024;

    WideText& operator<<(const wchar_t* text) {
        while (*text != L'\0' && length_ < capacity) {
            text_[length_++] = *text++;
        }
        text_[length_] = L'\0';
        return *this;
    }

    WideText& operator<<(const WideText& text) { return *this << text.c_str(); }

    // Text of ASCII characters, as the loader's shared code writes it.
    void appendAscii(const char* text) {
        while (*text != '\0' && length_ < capacity) {
            text_[length_++] = static_cast<wchar_t>(static_cast<unsigned char>(*text++));
        }
        text_[length_] = L'\0';
    }

    WideText& operator<<(unsigned long number) {
        wchar_t digits[24];
        unsigned count = 0;
        do {
            digits[count++] = static_cast<wchar_t>(L'0' + number % 10);
            number /= 10;
        } while (number != 0);
        wchar_t reversed[24];
        for (unsigned i = 0; i < count; ++i) {
            reversed[i] = digits[count - 1 - i];
        }
        reversed[count] = L'\0';
        return *this << reversed;
    }

    // Keeps the first `length` characters.
    void cut(DWORD length) {
        if (length < length_) {
            length_ = length;
            text_[length_] = L'\0';
        }
    }
    void clear() { cut(0); }

    const wchar_t* c_str() const { return text_; }
    DWORD size() const { return length_; }
    wchar_t* buffer() { return text_; }

    // After writing into buffer() directly: takes the text up to its first zero.
    void adopt() {
        text_[capacity] = L'\0';
        length_ = static_cast<DWORD>(lstrlenW(text_));
    }

private:
    wchar_t text_[capacity + 1];
    DWORD length_;
};

} // namespace hxza::proxy
