/* hxza_otherbuild.exe's start-up slot: at the game's host offset 0x8C09D0, in the page that
 * ImageSections.ld places there, statically initialised as the game's is, but with the address of
 * data, not of code: a program as large as the game whose slot is some other pointer. */

#include <stddef.h>

#define STARTUP_SLOT_OFFSET 0x8C09D0u

static const char notCode[] = "data, not code";

typedef struct {
    char before[STARTUP_SLOT_OFFSET & 0xFFFu];
    const void* slot;
} SlotPage;
_Static_assert(offsetof(SlotPage, slot) == (STARTUP_SLOT_OFFSET & 0xFFFu), "the slot sits at 0x8C09D0");

static SlotPage slotPage __attribute__((section(".hslot"), used)) = {{0}, notCode};

const void* const otherBuildSlotTarget = notCode;
