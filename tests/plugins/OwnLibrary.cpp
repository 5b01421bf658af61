// The DLLs a plug-in brings along in its own folder: HXZAOwnLibrary.dll, which the plug-in
// OwnLibraryPlugin.dll imports, and HXZAOwnCore.dll (built with OWN_CORE), which HXZAOwnLibrary.dll
// imports in turn. They are built into a folder of their own, where Windows does not look.

#include <HXZAModLoader/Platform.h>

#ifdef OWN_CORE
extern "C" HXZA_EXPORT int hxzaOwnCoreFunction() {
    return 42;
}
#else
extern "C" int hxzaOwnCoreFunction();

extern "C" HXZA_EXPORT int hxzaOwnFunction() {
    return hxzaOwnCoreFunction();
}
#endif
