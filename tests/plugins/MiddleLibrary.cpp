// A library beside the test programs, found where Windows looks for a plug-in's libraries, that
// itself needs the library that exists nowhere (MissingLibrary.def).

#include <HXZAModLoader/Platform.h>

extern "C" int hxzaMissingFunction();

extern "C" HXZA_EXPORT int hxzaMiddleFunction() {
    return hxzaMissingFunction();
}
