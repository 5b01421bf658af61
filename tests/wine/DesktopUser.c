/* hxza_desktop_user.exe: holds Wine's desktop open for a whole test run (scripts/test).
 *
 * Wine starts its desktop process (explorer.exe /desktop) for the first program that needs the
 * desktop window, and hands it that program's standard error; the desktop process ends about a
 * second after the last program using the desktop has ended. Started by a test's program, it would
 * hold ctest's output pipe of that test for as long as other tests keep the desktop in use, and
 * ctest would wait for the pipe until the test's time limit. This program asks for the desktop
 * window first, with its own standard error going nowhere, says "ready" on standard output and
 * waits until the script ends it. */

#include <windows.h>

#include <stdio.h>

int main(void) {
    if (GetDesktopWindow() == NULL) {
        printf("no desktop window (error %lu)\n", (unsigned long)GetLastError());
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    Sleep(INFINITE);
    return 0;
}
