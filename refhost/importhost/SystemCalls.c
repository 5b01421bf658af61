/* The host's calls into system DLLs: version.dll and winmm.dll, which the program imports as a
 * game does, and dinput8.dll, which it loads while running. Each call is made twice, through the
 * program's own import and straight into the system's DLL, and reported as
 *
 *   <dll>!<function>.import=<result>   through the import
 *   <dll>!<function>.system=<result>   through the system directory's DLL
 *   <dll>!<function>.via=<path>        the module the import leads into
 *   <dll>!<function>.systemVia=<path>  the module the system's DLL leads into (it may hand a
 *                                      function on to another DLL)
 *
 * A name that one of the DLLs lacks is also looked up in the module loaded under that DLL's name:
 *
 *   <dll>!<function>.absent=<"not exported", or what a call returns and the last error>
 *
 * and so is each name that Windows' DLLs export and Wine's lack, without calling it:
 *
 *   <dll>!<function>.forwardedTo=<path of the module its code leads into, or "none" when the
 *                                 module loaded under that name does not export it> */

#include "Report.h"

#include <windows.h>

#include <mmsystem.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef void (*CallAndRender)(FARPROC function, char* result, size_t size);

static char systemFolder[MAX_PATH];

static void fileVersionInfoSize(FARPROC function, char* result, size_t size) {
    char path[MAX_PATH + 16];
    snprintf(path, sizeof path, "%s\\kernel32.dll", systemFolder);
    DWORD handle = 7;
    const DWORD bytes = ((DWORD(WINAPI*)(LPCSTR, LPDWORD))(void*)function)(path, &handle);
    snprintf(result, size, "%lu %lu", (unsigned long)bytes, (unsigned long)handle);
}

static void languageName(FARPROC function, char* result, size_t size) {
    char name[64] = "";
    const DWORD length = ((DWORD(WINAPI*)(DWORD, LPSTR, DWORD))(void*)function)(0x0407, name, sizeof name);
    snprintf(result, size, "%lu %s", (unsigned long)length, name);
}

/* Eight arguments: the last four pass on the stack, which a forwarder must leave untouched. */
static void findFile(FARPROC function, char* result, size_t size) {
    char currentFolder[MAX_PATH] = "", destinationFolder[MAX_PATH] = "";
    UINT currentLength = sizeof currentFolder, destinationLength = sizeof destinationFolder;
    const DWORD flags = ((DWORD(WINAPI*)(DWORD, LPCSTR, LPCSTR, LPCSTR, LPSTR, PUINT, LPSTR, PUINT))(void*)function)(
        0, "kernel32.dll", NULL, systemFolder, currentFolder, &currentLength, destinationFolder, &destinationLength);
    snprintf(result, size, "%lu %s (%u) %s (%u)", (unsigned long)flags, currentFolder, currentLength,
             destinationFolder, destinationLength);
}

static void timerCaps(FARPROC function, char* result, size_t size) {
    TIMECAPS caps = {0, 0};
    const MMRESULT status = ((MMRESULT(WINAPI*)(LPTIMECAPS, UINT))(void*)function)(&caps, sizeof caps);
    snprintf(result, size, "%u %u %u", status, caps.wPeriodMin, caps.wPeriodMax);
}

static void fourCC(FARPROC function, char* result, size_t size) {
    const FOURCC code = ((FOURCC(WINAPI*)(LPCSTR, UINT))(void*)function)("wave", MMIO_TOUPPER);
    snprintf(result, size, "%08lX", (unsigned long)code);
}

static void mciErrorText(FARPROC function, char* result, size_t size) {
    char text[256] = "";
    const BOOL found = ((BOOL(WINAPI*)(MCIERROR, LPSTR, UINT))(void*)function)(MCIERR_INVALID_DEVICE_ID, text, sizeof text);
    snprintf(result, size, "%d %s", found, text);
}

static void directInputCreate(FARPROC function, char* result, size_t size) {
    /* IID_IDirectInput8A; a version that DirectInput 8 refuses, so no object is made. */
    static const GUID directInput8 = {0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
    void* object = (void*)&object;
    const HRESULT status = ((HRESULT(WINAPI*)(HINSTANCE, DWORD, const GUID*, void**, void*))(void*)function)(
        GetModuleHandleA(NULL), 0x0100, &directInput8, &object, NULL);
    snprintf(result, size, "0x%08lX %s", (unsigned long)status, object == NULL ? "no object" : "object");
}

static void report(const char* dll, const char* function, FARPROC import, CallAndRender call) {
    char key[128], result[2 * MAX_PATH + 64];
    char systemPath[MAX_PATH + 16];
    snprintf(systemPath, sizeof systemPath, "%s\\%s", systemFolder, dll);
    const FARPROC system = GetProcAddress(LoadLibraryA(systemPath), function);

    snprintf(key, sizeof key, "%s!%s.via", dll, function);
    reportModuleOf(key, (const void*)import);
    snprintf(key, sizeof key, "%s!%s.systemVia", dll, function);
    reportModuleOf(key, (const void*)system);
    const struct {
        const char* name;
        FARPROC function;
    } ways[] = {{"import", import}, {"system", system}};
    for (size_t i = 0; i < sizeof ways / sizeof ways[0]; ++i) {
        if (ways[i].function == NULL) {
            strcpy(result, "not exported");
        } else {
            call(ways[i].function, result, sizeof result);
        }
        printf("%s!%s.%s=%s\n", dll, function, ways[i].name, result);
    }
    fflush(stdout);
}

/* What the module loaded under `dll`'s name gives for a function that DLL does not have. */
static void reportAbsent(const char* dll, const char* function) {
    const FARPROC found = GetProcAddress(GetModuleHandleA(dll), function);
    if (found == NULL) {
        printf("%s!%s.absent=not exported\n", dll, function);
    } else {
        SetLastError(0);
        const ULONG_PTR result = ((ULONG_PTR(WINAPI*)(void))(void*)found)();
        printf("%s!%s.absent=%llu, error %lu\n", dll, function, (unsigned long long)result, GetLastError());
    }
    fflush(stdout);
}

/* Where an exported function's code leads: a forwarder of the proxy is FF 25 rel32 (jmp [slot]),
 * and its slot holds the function it hands on to. */
static void reportForwarded(const char* dll, const char* function) {
    const uint8_t* code = (const uint8_t*)(void*)GetProcAddress(GetModuleHandleA(dll), function);
    const void* target = code;
    if (code != NULL && code[0] == 0xFF && code[1] == 0x25) {
        int32_t displacement;
        memcpy(&displacement, code + 2, sizeof displacement);
        memcpy(&target, code + 6 + displacement, sizeof target);
    }
    char key[128];
    snprintf(key, sizeof key, "%s!%s.forwardedTo", dll, function);
    reportModuleOf(key, target);
}

/* The program's import address table: where Windows bound each imported function. (Taking a
 * function's address may give the program's own jump to it instead.) */
extern FARPROC __imp_GetFileVersionInfoSizeA, __imp_VerLanguageNameA, __imp_VerFindFileA;
extern FARPROC __imp_timeGetDevCaps, __imp_mmioStringToFOURCCA, __imp_mciGetErrorStringA;

void reportSystemCalls(void) {
    GetSystemDirectoryA(systemFolder, sizeof systemFolder);
    report("version.dll", "GetFileVersionInfoSizeA", __imp_GetFileVersionInfoSizeA, fileVersionInfoSize);
    report("version.dll", "VerLanguageNameA", __imp_VerLanguageNameA, languageName);
    report("version.dll", "VerFindFileA", __imp_VerFindFileA, findFile);
    report("winmm.dll", "timeGetDevCaps", __imp_timeGetDevCaps, timerCaps);
    report("winmm.dll", "mmioStringToFOURCCA", __imp_mmioStringToFOURCCA, fourCC);
    report("winmm.dll", "mciGetErrorStringA", __imp_mciGetErrorStringA, mciErrorText);
    report("dinput8.dll", "DirectInput8Create", GetProcAddress(LoadLibraryA("dinput8.dll"), "DirectInput8Create"),
           directInputCreate);
    reportAbsent("version.dll", "timeGetTime");
    reportAbsent("winmm.dll", "DirectInput8Create");
    reportForwarded("version.dll", "GetFileVersionInfoByHandle");
    reportForwarded("winmm.dll", "WOWAppExit");
    reportForwarded("winmm.dll", "mmDrvInstall");
    reportForwarded("dinput8.dll", "GetdfDIJoystick");
}

void reportModuleOf(const char* key, const void* address) {
    HMODULE module = NULL;
    char path[MAX_PATH] = "none";
    if (address != NULL && GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                              (LPCSTR)address, &module)) {
        GetModuleFileNameA(module, path, sizeof path);
    }
    printf("%s=%s\n", key, path);
    fflush(stdout);
}
