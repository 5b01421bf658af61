// Takes the address of Squirrel functions as a plug-in would use them, for CheckNotInGame.cmake:
// with HXZA_USE_NOT_IN_GAME every function the game's VM lacks (each must warn), otherwise every
// function the loader's exports carry out (none may warn).

#include <HXZAModLoader/Squirrel.h>

#include "host/layout/Squirrel.h"

#define HXZA_USE_HOST_FUNCTION(name, offset, result, params, args) (void)&name;
#define HXZA_USE_NOT_IN_GAME(name, result, params) (void)&name;

void useSquirrelFunctions() {
#if defined(HXZA_USE_NOT_IN_GAME_FUNCTIONS)
    HXZA_UNBOUND_SQUIRREL_FUNCTIONS(HXZA_USE_NOT_IN_GAME)
#else
    HXZA_HOST_SQUIRREL_FUNCTIONS(HXZA_USE_HOST_FUNCTION)
    // The loader's own, on the host's records.
    (void)&sq_next;
    (void)&sq_notifyallexceptions;
    (void)&sq_objtobool;
    (void)&sq_objtofloat;
    (void)&sq_objtointeger;
    (void)&sq_objtostring;
    (void)&sq_setprintfunc;
#endif
}
