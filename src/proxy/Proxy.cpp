// HXZAProxy.dll: dropped beside the game under the name of a system DLL that the game imports
// (version.dll, winmm.dll or dinput8.dll), Windows loads it in place of that DLL from the game's
// folder. It forwards every function of that DLL to the real one in the system directory and
// loads HXZAModLoader.dll from its own folder before any code of the game runs.
//
// When to load HXZAModLoader.dll: its entry point must swap the game's start-up function pointer
// before the game calls through it, but loading a library from DllMain, under the loader lock, is
// what Windows warns against (deadlocks with other threads' loads, DLLs initialised out of order).
// So DllMain only detours the executable's entry point. Windows calls the entry point once every
// DLL the game imports has been initialised and the loader lock is free, and before the game's
// C runtime, its static constructors and its main: the detour puts the entry point's code back,
// loads HXZAModLoader.dll and calls the entry point on.
//
// Only the game build the loader was made for gets it, told by the loader's own check
// (host/BuildCheck.h) before anything of the program is written, its entry point included: other
// programs of the game's folder import the same DLLs, and a game update may come overnight.
//
// The real system DLL is loaded in DllMain: forwarded calls may come from other DLLs' DllMain
// before the entry point runs, and the system's own DLL is a known, well-behaved one.

#include "ForwardedNames.h"
#include "GameProgram.h"
#include "ProxyLog.h"
#include "WideText.h"

#include "host/BuildCheck.h"
#include "host/BuildRefusal.h"
#include "host/ImageMemory.h"

#include <windows.h>

#include <cstdint>

namespace hxza::proxy {

// The names the proxy may be given, as the system directory spells them.
constexpr const wchar_t* standInNames[] = {L"version.dll", L"winmm.dll", L"dinput8.dll"};

constexpr std::size_t forwardedCount = sizeof forwardedNames / sizeof forwardedNames[0];

} // namespace hxza::proxy

// Forwarders.s: one slot per name in forwardedNames, each trampoline jumps through its slot.
extern "C" void* hxzaForwardTable[hxza::proxy::forwardedCount];

// Where the slot of a name that the real DLL lacks leads: no such function. The one export
// table serves three DLLs, so the proxy also has the other two's names; a program reaches those
// only through GetProcAddress, and gets 0 with ERROR_PROC_NOT_FOUND from any call. Taking no
// arguments is safe for callers of any signature: on x64 the caller cleans the stack.
extern "C" std::uintptr_t hxzaMissingExport() {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return 0;
}

namespace hxza::proxy {
namespace {

WideText ownFolder;   // ends with a backslash
WideText systemPath;  // the real DLL
WideText loaderPath;  // HXZAModLoader.dll beside the proxy
WideText line;

// Splits the proxy's own path into its folder and its file name; the name is returned.
const wchar_t* findOwnPlace(HINSTANCE self) {
    static WideText ownPath;
    ownPath.clear();
    GetModuleFileNameW(self, ownPath.buffer(), WideText::capacity);
    ownPath.adopt();
    DWORD nameStart = ownPath.size();
    while (nameStart > 0 && ownPath.c_str()[nameStart - 1] != L'\\' && ownPath.c_str()[nameStart - 1] != L'/') {
        --nameStart;
    }
    ownFolder.clear();
    ownFolder << ownPath;
    ownFolder.cut(nameStart);
    return ownPath.c_str() + nameStart;
}

const wchar_t* standInFor(const wchar_t* fileName) {
    for (const wchar_t* name : standInNames) {
        if (lstrcmpiW(fileName, name) == 0) {
            return name;
        }
    }
    return nullptr;
}

// Fills the forwarding table from the real DLL; returns how many names it has.
unsigned long forwardTo(HMODULE real) {
    unsigned long found = 0;
    for (std::size_t i = 0; i < forwardedCount; ++i) {
        if (const FARPROC function = GetProcAddress(real, forwardedNames[i])) {
            hxzaForwardTable[i] = reinterpret_cast<void*>(function);
            ++found;
        }
    }
    return found;
}

void loadModLoader() {
    loaderPath.clear();
    loaderPath << ownFolder << L"HXZAModLoader.dll";
    line.clear();
    if (LoadLibraryW(loaderPath.c_str()) != nullptr) {
        line << L"HXZAModLoader.dll loaded from " << loaderPath;
    } else {
        line << L"HXZAModLoader.dll not loaded from " << loaderPath << L": ";
        appendErrorText(line, GetLastError());
        line << L"; the game runs without the mod loader";
    }
    writeLogLine(line);
}

DWORD WINAPI loadModLoaderThenRunGame(void* parameter) {
    const EntryPoint game = restoreEntryPoint();
    if (game == nullptr) {
        // Calling on would run into this detour again: end the start instead.
        line.clear();
        line << L"cannot restore the game's entry point: ";
        appendErrorText(line, GetLastError());
        writeLogLine(line);
        return 1;
    }
    loadModLoader();
    return game(parameter);
}

// The program is not the build the loader was made for (the loader's own check): the loader is
// not loaded and nothing of the program is written. A program whose image does not even reach the
// loader's host offsets is another program of the game's folder (a launcher, a crash reporter):
// HXZAProxy.log says so, and the game's HXZAModLoader.log stays as the game's last run left it.
// Any other is taken for another build of the game, an update say: the player hears of it in
// HXZAModLoader.log too, and once in a message box.
void refuse(const host::BuildMismatch& mismatch) {
    static char message[1024];
    host::describeMismatch(mismatch, message, sizeof message);
    static WideText program;
    program.clear();
    GetModuleFileNameW(nullptr, program.buffer(), WideText::capacity);
    program.adopt();
    line << program << L": ";
    line.appendAscii(message);
    writeLogLine(line);
    if (mismatch.kind != host::BuildMismatch::Kind::ImageTooSmall) {
        host::writeRefusalLog(message);
        host::showRefusalBox(message, true);
    }
}

// DLL_PROCESS_ATTACH. `atProcessStart` is true when Windows loads the proxy with the game's own
// imports, false when the running game loads it with LoadLibrary.
bool attach(HINSTANCE self, bool atProcessStart) {
    const wchar_t* fileName = findOwnPlace(self);
    setLogFolder(ownFolder);
    const wchar_t* standIn = standInFor(fileName);
    line.clear();
    if (standIn == nullptr) {
        line << L"HXZAProxy.dll works only as version.dll, winmm.dll or dinput8.dll, not as " << fileName;
        writeLogLine(line);
        return false;
    }

    wchar_t systemFolder[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryW(systemFolder, MAX_PATH + 1);
    systemPath.clear();
    if (length > 0 && length <= MAX_PATH) {
        systemPath << systemFolder << L"\\";
    }
    systemPath << standIn;
    const HMODULE real = LoadLibraryW(systemPath.c_str());
    if (real == nullptr) {
        line << standIn << L": cannot load the system's " << systemPath << L": ";
        appendErrorText(line, GetLastError());
        writeLogLine(line);
        return false;
    }
    if (real == self) {
        // Installed in the system directory itself: every call would come back here, for ever.
        line << standIn << L": " << systemPath << L" is HXZAProxy.dll itself, not the system's DLL";
        writeLogLine(line);
        return false;
    }
    line << standIn << L": forwarding " << forwardTo(real) << L" functions to " << systemPath;
    writeLogLine(line);

    line.clear();
    if (const host::BuildMismatch mismatch = host::checkBuildAtLoad(host::ImageMemory{})) {
        refuse(mismatch);
    } else if (!atProcessStart) {
        line << standIn << L" was loaded by the running game, too late for HXZAModLoader.dll, which must be "
             << L"loaded before the game starts: not loaded; try another name (see README.md)";
        writeLogLine(line);
    } else if (!detourEntryPoint(&loadModLoaderThenRunGame)) {
        line << L"cannot detour the game's entry point: ";
        appendErrorText(line, GetLastError());
        line << L"; the game runs without the mod loader";
        writeLogLine(line);
    }
    return true;
}

} // namespace
} // namespace hxza::proxy

// The proxy runs without a C runtime, so this is the DLL's entry point itself.
extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    if (reason != DLL_PROCESS_ATTACH) {
        return TRUE;
    }
    DisableThreadLibraryCalls(self);
    // Windows passes a non-null `reserved` to the DLLs it loads with the process.
    return hxza::proxy::attach(self, reserved != nullptr) ? TRUE : FALSE;
}
