/* The host's start-up slot as a real executable holds it: a pointer to the host's start-up
 * function, initialised statically in the program's data at host offset 0x8C09D0, so that it is
 * in place before any code runs, also before the DLLs the program imports are initialised. */

#include "Report.h"

#include <windows.h>

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

typedef uint8_t (*StartupFunction)(void*, void*, void*, void*);

#define STARTUP_SLOT_OFFSET 0x8C09D0u

/* The host's own start-up function. It reports who called it: the host itself, through the slot,
 * or the loader, whose replacement calls it first. */
static uint8_t hostStartup(void* a, void* b, void* c, void* d) {
    (void)a, (void)b, (void)c, (void)d;
    reportModuleOf("hostStartupCalledFrom", __builtin_return_address(0));
    return 1;
}

/* The page of host offset 0x8C0000, which ImageSections.ld places there. The loader rewrites the
 * slot behind the compiler's back: volatile, so that reads see what it holds now. */
typedef struct {
    char before[STARTUP_SLOT_OFFSET & 0xFFFu];
    StartupFunction volatile slot;
} SlotPage;
_Static_assert(offsetof(SlotPage, slot) == (STARTUP_SLOT_OFFSET & 0xFFFu), "the slot sits at 0x8C09D0");

static SlotPage slotPage __attribute__((section(".hslot"), used)) = {{0}, hostStartup};

/* The first code of the host that runs: where the slot leads by now, then the host's calls into
 * the system DLLs. */
__attribute__((constructor)) static void firstHostCode(void) {
    const uintptr_t base = (uintptr_t)GetModuleHandleA(NULL);
    if ((uintptr_t)&slotPage.slot != base + STARTUP_SLOT_OFFSET) {
        fprintf(stderr, "reference host: the start-up slot lies at host offset 0x%llX, not 0x%X\n",
                (unsigned long long)((uintptr_t)&slotPage.slot - base), STARTUP_SLOT_OFFSET);
        exit(125);
    }
    reportModuleOf("slotAtFirstHostCode", (const void*)slotPage.slot);
    reportSystemCalls();
}
