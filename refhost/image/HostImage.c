/* The reference host's executable: it owns the host image and nothing else.
 *
 * The loader reaches the game's code and data at fixed offsets from the main module's base. A
 * zero-filled array in this program's .bss puts every such offset inside memory we own, as long
 * as the program's own code and data end below the lowest offset: so this file stays tiny, and
 * the host's behaviour lives in the behaviour DLL it loads (HXZA_BEHAVIOUR_DLL, set by the build),
 * which receives the array through its export hostMain and gives its pages the protections of the
 * game's sections. */

#include <windows.h>

#include <stdint.h>
#include <stdio.h>

/* Every host offset the loader and the reference host use lies in [LOWEST, END). */
#define HOST_OFFSET_LOWEST 0x19AA60u
#define HOST_OFFSET_END 0x1029000u

#ifdef HXZA_HOST_IMAGE_FROM_SECTIONS
/* The image spans sections that a linker script places at their host offsets, so that the
 * program can hold initialised data inside it, as a real executable does (refhost/importhost). */
extern char hostImage[], hostImageEnd[];
#define HOST_IMAGE_SIZE ((size_t)(hostImageEnd - hostImage))
#else
#define HOST_IMAGE_SIZE 0x1040000u
/* Page-aligned, so changing its protection touches no other object. */
static __attribute__((aligned(4096))) char hostImage[HOST_IMAGE_SIZE];
#endif

/* How the program names itself in its messages. */
#ifndef HXZA_HOST_PROGRAM_NAME
#define HXZA_HOST_PROGRAM_NAME "reference host"
#endif

typedef int (*HostMain)(char* imageBegin, size_t imageSize, int argc, char** argv);

#ifdef HXZA_HOST_DYNAMIC_UCRT
/* A game linked to the dynamic UCRT: its objects come from ucrtbase.dll's malloc and free, which
 * it imports (under Wine and Proton that DLL keeps a heap of its own). The behaviour DLL's host
 * heap allocates the game's objects through these exports (refhost/sim/HostHeap.cpp); the loader
 * finds the same pair in this program's imports. */
void* hxzaGameMalloc(size_t bytes);
void hxzaGameFree(void* block);
intptr_t hxzaGameHeapHandle(void);

__declspec(dllexport) void* hostRuntimeAllocate(size_t bytes) {
    return hxzaGameMalloc(bytes);
}
__declspec(dllexport) void hostRuntimeRelease(void* block) {
    hxzaGameFree(block);
}
__declspec(dllexport) HANDLE hostRuntimeHeap(void) {
    return (HANDLE)hxzaGameHeapHandle();
}
#endif

static int fail(const char* what) {
    fprintf(stderr, HXZA_HOST_PROGRAM_NAME ": %s (error %lu)\n", what, (unsigned long)GetLastError());
    return 125;
}

/* A crash must end the run at once with a non-zero code and say where it happened: Wine's own
 * crash handler starts a debugger, which takes seconds, may never return, and can leave the
 * process with exit code 0. */
static LONG WINAPI reportCrash(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    const uintptr_t address = (uintptr_t)record->ExceptionAddress;
    const uintptr_t base = (uintptr_t)GetModuleHandleA(NULL);
    char module[MAX_PATH] = "?";
    HMODULE owner = NULL;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           (LPCSTR)address, &owner)) {
        GetModuleFileNameA(owner, module, sizeof module);
    }
    fprintf(stderr, HXZA_HOST_PROGRAM_NAME ": unhandled exception 0x%08lX at %p in %s", (unsigned long)record->ExceptionCode,
            record->ExceptionAddress, module);
    if (address >= (uintptr_t)hostImage && address < (uintptr_t)hostImage + HOST_IMAGE_SIZE) {
        fprintf(stderr, " (host offset 0x%llX)", (unsigned long long)(address - base));
    }
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
        fprintf(stderr, ", %s of %p", record->ExceptionInformation[0] == 0   ? "read"
                                      : record->ExceptionInformation[0] == 8 ? "execution"
                                                                             : "write",
                (void*)record->ExceptionInformation[1]);
    }
    fputc('\n', stderr);
    fflush(stdout);
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 126);
    return EXCEPTION_EXECUTE_HANDLER;
}

int main(int argc, char** argv) {
    SetUnhandledExceptionFilter(reportCrash);

    const uintptr_t base = (uintptr_t)GetModuleHandleA(NULL);
    const uintptr_t begin = (uintptr_t)hostImage;
    if (begin > base + HOST_OFFSET_LOWEST || begin + HOST_IMAGE_SIZE < base + HOST_OFFSET_END) {
        fprintf(stderr,
                HXZA_HOST_PROGRAM_NAME ": the host image covers host offsets [0x%llX, 0x%llX), not [0x%X, 0x%X): "
                "this program's own sections have grown too large\n",
                (unsigned long long)(begin - base), (unsigned long long)(begin - base + HOST_IMAGE_SIZE),
                HOST_OFFSET_LOWEST, HOST_OFFSET_END);
        return 125;
    }
    /* The behaviour DLL gives the array the protections of the game's sections (image::attach). */
    HMODULE behaviour = LoadLibraryA(HXZA_BEHAVIOUR_DLL);
    if (behaviour == NULL) {
        return fail("cannot load " HXZA_BEHAVIOUR_DLL);
    }
    HostMain hostMain = (HostMain)(void (*)(void))GetProcAddress(behaviour, "hostMain");
    if (hostMain == NULL) {
        return fail(HXZA_BEHAVIOUR_DLL " has no export hostMain");
    }
    return hostMain(hostImage, HOST_IMAGE_SIZE, argc, argv);
}
