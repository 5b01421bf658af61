/*
 * Writes HXZAProxy.log as UTF-8, one CRLF-ended line per call, opening and closing the file each
 * time. setLogFolder must set the path first. The log starts afresh unless its last write came
 * after the current process started.
 */
#include "ProxyLog.h"

namespace hxza::proxy {
namespace {

WideText logPath;
WideText errorText;
// A full WideText needs at most three UTF-8 bytes per UTF-16 unit, plus two bytes for the CRLF.
char utf8[WideText::capacity * 3 + 2];

// A log written since this process started belongs to this run; an older one is a past run's.
bool writtenThisRun() {
    WIN32_FILE_ATTRIBUTE_DATA file;
    FILETIME created, exited, kernel, user;
    if (!GetFileAttributesExW(logPath.c_str(), GetFileExInfoStandard, &file) ||
        !GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        // If the file is missing or either time cannot be read, the caller truncates the log and
        // starts over.
        return false;
    }
    return CompareFileTime(&file.ftLastWriteTime, &created) >= 0;
}

} // namespace

void setLogFolder(const WideText& folder) {
    logPath.clear();
    logPath << folder << L"HXZAProxy.log";
}

void writeLogLine(const WideText& line) {
    HANDLE file = writtenThisRun()
                      ? CreateFileW(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                      : CreateFileW(logPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return; // a log that cannot be written must not keep the game from running
    }
    // Converting into all but the last two bytes keeps room for the line break; a failed
    // conversion returns 0, so only the CRLF is written.
    int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), utf8,
                                   static_cast<int>(sizeof utf8 - 2), nullptr, nullptr);
    utf8[size++] = '\r';
    utf8[size++] = '\n';
    DWORD written;
    WriteFile(file, utf8, static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(file);
}

void appendErrorText(WideText& text, DWORD error) {
    errorText.clear();
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                   errorText.buffer(), WideText::capacity, nullptr);
    errorText.adopt();
    // The system's texts end with a line break.
    DWORD length = errorText.size();
    while (length > 0 && (errorText.c_str()[length - 1] == L'\r' || errorText.c_str()[length - 1] == L'\n' ||
                          errorText.c_str()[length - 1] == L' ')) {
        --length;
    }
    errorText.cut(length);
    // The text is also empty when the system has no text for the code, and then only "(error N)"
    // is appended.
    if (length > 0) {
        text << errorText << L" ";
    }
    text << L"(error " << static_cast<unsigned long>(error) << L")";
}

} // namespace hxza::proxy
