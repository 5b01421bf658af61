# Windows programs of the build run under Wine: ctest and test discovery start them through
# CMAKE_CROSSCOMPILING_EMULATOR. The Wine prefix of the configuring shell (scripts/env.sh) is
# kept with the build, so a plain `ctest` finds the prepared prefix and its running wineserver.
find_program(HXZA_WINE wine REQUIRED)
set(HXZA_WINEPREFIX "$ENV{WINEPREFIX}" CACHE PATH "Wine prefix for the Windows programs of the build (empty: Wine's default)")
if(HXZA_WINEPREFIX)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        ${CMAKE_COMMAND} -E env WINEPREFIX=${HXZA_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ${HXZA_WINE})
else()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${HXZA_WINE})
endif()
