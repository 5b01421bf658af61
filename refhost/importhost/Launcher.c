/* Programs of the game's folder that are not the game, each importing the same system DLLs as the
 * game (SystemCalls.c), as a game's launcher does:
 *
 *   hxza_launcher.exe    a small program, whose image ends far below the game's host offsets
 *   hxza_biglauncher.exe a program with a large image (HXZA_LAUNCHER_IMAGE_BYTES of zeros) that
 *                        reaches past the start-up slot, but not past every host offset
 *   hxza_otherbuild.exe  a program as large as the game whose start-up slot holds a pointer to its
 *                        own data, not to code (HXZA_LAUNCHER_SLOT_PAGE, OtherBuildSlot.c)
 *
 * Without arguments a program reports its calls into the system DLLs; with "load <dll>" it loads
 * that DLL (the mod loader) itself, as a tool that injects it would. Either way it reports, as
 * "key=value" lines:
 *
 *   slot=<what the 8 bytes at the start-up slot's host offset hold, or "outside the image">
 *   slotIntact=yes|no        whether they still hold what the program put there
 *   loaderLoaded=yes|no      whether HXZAModLoader.dll is in the process
 *   load=ok|error <n>        "load": whether the DLL loaded
 *   imageChanges=none|<host offset ranges>  "load": the bytes of the program's image that
 *                            differ after the load from before it */

#include "Report.h"

#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define STARTUP_SLOT_OFFSET 0x8C09D0u

#ifdef HXZA_LAUNCHER_IMAGE_BYTES
/* Zeros that take no room in the file: the image reaches far, the slot holds 0 in them. */
static char largeImage[HXZA_LAUNCHER_IMAGE_BYTES] __attribute__((used));
#endif

#ifdef HXZA_LAUNCHER_SLOT_PAGE
/* OtherBuildSlot.c: what the slot holds from the start, the address of data of the program's own. */
extern const void* const otherBuildSlotTarget;
#endif

static uint8_t* imageBase(void) {
    return (uint8_t*)GetModuleHandleA(NULL);
}

static uint64_t imageSize(void) {
    const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)imageBase();
    return ((const IMAGE_NT_HEADERS*)(imageBase() + dos->e_lfanew))->OptionalHeader.SizeOfImage;
}

static void reportSlot(void) {
    if (STARTUP_SLOT_OFFSET + 8 > imageSize()) {
        printf("slot=outside the image\nslotIntact=yes\n");
        return;
    }
    uint64_t value;
    memcpy(&value, imageBase() + STARTUP_SLOT_OFFSET, sizeof value);
#ifdef HXZA_LAUNCHER_SLOT_PAGE
    const uint64_t expected = (uint64_t)(uintptr_t)otherBuildSlotTarget;
#else
    const uint64_t expected = 0;
#endif
    printf("slot=0x%llX\nslotIntact=%s\n", (unsigned long long)value, value == expected ? "yes" : "no");
}

/* The readable bytes of the image; unreadable pages are left as zeros in both copies. */
static uint8_t* snapshot(void) {
    const uint64_t size = imageSize();
    uint8_t* copy = calloc(1, size);
    if (copy == NULL) {
        fprintf(stderr, "launcher: no memory for a copy of the image\n");
        exit(125);
    }
    uint64_t at = 0;
    while (at < size) {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(imageBase() + at, &region, sizeof region) == 0) {
            break;
        }
        uint64_t end = (uint64_t)((uint8_t*)region.BaseAddress + region.RegionSize - imageBase());
        end = end < size ? end : size;
        const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                               PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
        if (region.State == MEM_COMMIT && (region.Protect & readable) != 0 && (region.Protect & PAGE_GUARD) == 0) {
            memcpy(copy + at, imageBase() + at, end - at);
        }
        at = end;
    }
    return copy;
}

static void reportChanges(const uint8_t* before, const uint8_t* after) {
    const uint64_t size = imageSize();
    int ranges = 0;
    printf("imageChanges=");
    for (uint64_t at = 0; at < size;) {
        if (before[at] == after[at]) {
            ++at;
            continue;
        }
        uint64_t end = at;
        while (end < size && before[end] != after[end]) {
            ++end;
        }
        printf("%s0x%llX-0x%llX", ranges++ == 0 ? "" : " ", (unsigned long long)at, (unsigned long long)end);
        at = end;
    }
    printf("%s\n", ranges == 0 ? "none" : "");
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "load") == 0) {
        uint8_t* before = snapshot();
        const HMODULE loaded = LoadLibraryA(argv[2]);
        if (loaded != NULL) {
            printf("load=ok\n");
        } else {
            printf("load=error %lu\n", (unsigned long)GetLastError());
        }
        uint8_t* after = snapshot();
        reportChanges(before, after);
        free(before);
        free(after);
    } else {
        reportSystemCalls();
    }
    reportSlot();
    printf("loaderLoaded=%s\n", GetModuleHandleA("HXZAModLoader.dll") != NULL ? "yes" : "no");
    fflush(stdout);
    return 0;
}
