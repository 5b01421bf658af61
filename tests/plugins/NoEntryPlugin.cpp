// A library in the plugins folder that is not a plug-in: it exports a function, but no getPlugin.

#include <HXZAModLoader/Platform.h>

extern "C" HXZA_EXPORT int getPlugins() {
    return 1;
}
