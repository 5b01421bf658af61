#pragma once
// A plug-in's own log lines, named after it and with `{}` placeholders filled in:
//
//     const hxza::Logger log("MyPlugin");
//     log.info("Read {} entries from {}", count, file);   // [    info] [MyPlugin] Read 3 entries from a.txt
//
// Standard library only: not every toolchain the loader supports has <format>.
#include <HXZAModLoader/Log.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

namespace hxza {
namespace logging {

// One argument as text: text as it is, bool as true or false, a char as itself, numbers in
// decimal (floating-point as the shortest text that reads back the same), an enum as its number,
// other pointers in hexadecimal.
template <class T>
std::string toText(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, char>) {
        return std::string(1, value);
    } else if constexpr (std::is_enum_v<T>) {
        return toText(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_arithmetic_v<T>) {
        std::array<char, 64> digits{};
        const std::to_chars_result written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
        return written.ec == std::errc() ? std::string(digits.data(), written.ptr) : std::string("?");
    } else if constexpr (std::is_convertible_v<const T&, const char*>) {
        const char* text = value;
        return text != nullptr ? std::string(text) : std::string("(null)");
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return std::string(std::string_view(value));
    } else if constexpr (std::is_pointer_v<T>) {
        std::array<char, 24> digits{};
        const std::to_chars_result written = std::to_chars(digits.data(), digits.data() + digits.size(),
                                                           reinterpret_cast<std::uintptr_t>(value), 16);
        return "0x" + std::string(digits.data(), written.ptr);
    } else {
        static_assert(std::is_pointer_v<T>, "log arguments are text, bool, char, numbers, enums or pointers");
        return {};
    }
}

} // namespace logging

// `pattern` with each "{}" replaced by the next argument's text; "{{" and "}}" stand for one
// brace. A "{}" without an argument left stays as it is, arguments without a "{}" are left out,
// and any other brace is copied: format specifications such as "{:x}" are not understood.
template <class... Args>
std::string formatText(std::string_view pattern, const Args&... args) {
    const std::array<std::string, sizeof...(Args)> texts = {logging::toText(args)...};
    std::string out;
    out.reserve(pattern.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        const char following = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        if ((c == '{' || c == '}') && following == c) {
            out += c;
            ++i;
        } else if (c == '{' && following == '}' && next < texts.size()) {
            out += texts[next++];
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// Log lines of one plug-in: "[<name>] " and the formatted message. A line below the loader's
// level is dropped before its arguments are formatted. Never throws: a line that cannot be made
// (out of memory) is lost.
class Logger {
public:
    explicit Logger(std::string_view name) : prefix_("[" + std::string(name) + "] ") {}

    template <class... Args>
    void log(LogLevel level, std::string_view pattern, const Args&... args) const noexcept {
        if (!logEnabled(level)) {
            return;
        }
        try {
            logMessage(level, (prefix_ + formatText(pattern, args...)).c_str());
        } catch (...) {
        }
    }

    template <class... Args>
    void trace(std::string_view pattern, const Args&... args) const noexcept {
        log(LogLevel::Trace, pattern, args...);
    }
    template <class... Args>
    void debug(std::string_view pattern, const Args&... args) const noexcept {
        log(LogLevel::Debug, pattern, args...);
    }
    template <class... Args>
    void info(std::string_view pattern, const Args&... args) const noexcept {
        log(LogLevel::Info, pattern, args...);
    }
    template <class... Args>
    void warning(std::string_view pattern, const Args&... args) const noexcept {
        log(LogLevel::Warning, pattern, args...);
    }
    template <class... Args>
    void error(std::string_view pattern, const Args&... args) const noexcept {
        log(LogLevel::Error, pattern, args...);
    }

private:
    std::string prefix_;
};

} // namespace hxza
