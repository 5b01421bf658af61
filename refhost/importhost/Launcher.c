/* hxza_launcher.exe: another program in the game's folder that imports the same system DLLs as
 * the game, as a game's launcher does; a small program, whose image ends far below the host
 * offsets of the game. It makes the same calls into the system DLLs as hxza_importhost.exe. */

#include "Report.h"

int main(void) {
    reportSystemCalls();
    return 0;
}
