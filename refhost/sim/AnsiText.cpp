/*
 * Converts wide text into the process's ANSI code page, refusing any character the code page
 * cannot hold; ansiText applies this to a path and throws when it fails.
 */
#include "AnsiText.h"

#include <windows.h>

#include <stdexcept>

namespace refhost {

std::optional<std::string> ansiTextOf(std::wstring_view wide) {
    if (wide.empty()) {
        // Handled first because a zero-length conversion returns 0, which the check below would
        // take as a failure.
        return std::string();
    }
    // Under UTF-8 as the code page every character has a form, and Windows refuses the checks.
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL lossy = FALSE;
    const int length = static_cast<int>(wide.size());
    // This first pass only measures: with no buffer it returns the byte count the text needs and
    // sets lossy when a character would be replaced.
    const int size = WideCharToMultiByte(CP_ACP, flags, wide.data(), length, nullptr, 0, nullptr, utf8 ? nullptr : &lossy);
    if (size <= 0 || lossy) {
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, flags, wide.data(), length, text.data(), size, nullptr, nullptr);
    return text;
}

std::string ansiText(const std::filesystem::path& path) {
    std::optional<std::string> text = ansiTextOf(path.native());
    if (!text) {
        throw std::runtime_error("the path " + path.string() + " has no form in code page " + std::to_string(GetACP()));
    }
    return std::move(*text);
}

} // namespace refhost
