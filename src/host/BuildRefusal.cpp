/*
 * Writes the refusal message to the log file and shows it once in a message box, using only
 * Windows calls. The box text is copied into a static buffer first, so showBox reads its own copy
 * whether it runs directly or on a new thread. boxShown lets only the first call show anything.
 */
#include "host/BuildRefusal.h"

#include <windows.h>

namespace hxza::host {
namespace {

constexpr const char* logFileName = "HXZAModLoader.log";
constexpr char errorPrefix[] = "[   error] "; // the log's line format at severity error

char boxText[1024];
LONG boxShown = 0;

DWORD lengthOf(const char* text) {
    DWORD length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}

DWORD WINAPI showBox(void*) {
    // user32 is loaded only now, outside DllMain: the game may not have loaded it yet.
    const HMODULE user32 = LoadLibraryW(L"user32.dll");
    using MessageBoxFunction = int(WINAPI*)(HWND, LPCSTR, LPCSTR, UINT);
    const auto messageBox =
        user32 ? reinterpret_cast<MessageBoxFunction>(reinterpret_cast<void*>(GetProcAddress(user32, "MessageBoxA")))
               : nullptr;
    if (messageBox != nullptr) {
        messageBox(nullptr, boxText, "HXZAModLoader", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND | MB_TOPMOST);
    }
    return 0;
}

} // namespace

void writeRefusalLog(const char* message) {
    const HANDLE file = CreateFileA(logFileName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return; // the message box and the game go on without it
    }
    DWORD written = 0;
    WriteFile(file, errorPrefix, sizeof errorPrefix - 1, &written, nullptr);
    WriteFile(file, message, lengthOf(message), &written, nullptr);
    WriteFile(file, "\r\n", 2, &written, nullptr);
    CloseHandle(file);
}

void showRefusalBox(const char* message, bool ownThread) {
    // InterlockedExchange sets the flag and returns the old value in one step, so of two
    // concurrent callers only one goes on. The environment check comes first, so a suppressed call
    // never sets the flag.
    if (GetEnvironmentVariableA("HXZA_NO_MESSAGE_BOX", nullptr, 0) != 0 ||
        InterlockedExchange(&boxShown, 1) != 0) {
        return;
    }
    DWORD length = 0;
    // Copies at most 1023 characters and keeps room for the zero; longer messages are cut.
    for (; message[length] != '\0' && length + 1 < sizeof boxText; ++length) {
        boxText[length] = message[length];
    }
    boxText[length] = '\0';
    if (!ownThread) {
        showBox(nullptr);
        return;
    }
    if (const HANDLE thread = CreateThread(nullptr, 0, &showBox, nullptr, 0, nullptr)) {
        CloseHandle(thread);
    }
}

} // namespace hxza::host
