/*
 * Converts between the host's ANSI-code-page text and std::filesystem paths by way of UTF-16,
 * using the Windows conversion calls in two passes: one to size the buffer, one to fill it. Both
 * directions fail rather than substitute: invalid ANSI bytes, or a character with no exact ANSI
 * form, give an empty optional. hostTextForLog builds on hostTextFromPath and falls back to
 * converting one unit at a time.
 */
#include "host/HostText.h"

#include <windows.h>

#include <climits>

namespace hxza {

std::optional<std::filesystem::path> pathFromHostText(std::string_view text) {
    // A zero-length conversion returns 0, which the size check below would take as a failure.
    if (text.empty()) {
        return std::filesystem::path();
    }
    // The Windows calls take lengths as int.
    if (text.size() > INT_MAX) {
        return std::nullopt;
    }
    const int length = static_cast<int>(text.size());
    // With no buffer, the call returns the UTF-16 units needed; the explicit length means no
    // terminating NUL is counted or written.
    const int size = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (size <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), size);
    return std::filesystem::path(std::move(wide));
}

std::optional<std::string> hostTextFromPath(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    if (wide.empty()) {
        return std::string();
    }
    if (wide.size() > INT_MAX) {
        return std::nullopt;
    }
    const int length = static_cast<int>(wide.size());
    // With UTF-8 as the ANSI code page every character has a form, and Windows refuses the
    // flag and the default-character report for it.
    const bool utf8 = GetACP() == CP_UTF8;
    // WC_NO_BEST_FIT_CHARS stops look-alike substitutions, so a character without an exact form
    // becomes the default character and sets usedDefault.
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* const reportDefault = utf8 ? nullptr : &usedDefault;
    const int size = WideCharToMultiByte(CP_ACP, flags, wide.data(), length, nullptr, 0, nullptr, reportDefault);
    if (size <= 0 || usedDefault) {
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, flags, wide.data(), length, text.data(), size, nullptr, nullptr);
    return text;
}

std::string hostTextForLog(const std::filesystem::path& path) {
    if (auto text = hostTextFromPath(path)) {
        return std::move(*text);
    }
    std::string shown;
    for (const wchar_t c : path.native()) {
        // Each UTF-16 unit is converted on its own, so only a unit with no form becomes '?' and
        // the rest keep their text.
        const auto single = hostTextFromPath(std::filesystem::path(std::wstring(1, c)));
        shown += single ? *single : "?";
    }
    return shown;
}

} // namespace hxza
