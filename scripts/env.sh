# Shared settings of the build scripts; sourced, not run.
HXZA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
HXZA_CACHE=${HXZA_CACHE:-/var/cache/hxza}
HXZA_BOOST_VERSION=1.81
HXZA_BOOST_MINGW_PREFIX="$HXZA_CACHE/boost-${HXZA_BOOST_VERSION}-mingw-w64-posix"
export HXZA_ROOT HXZA_CACHE HXZA_BOOST_VERSION HXZA_BOOST_MINGW_PREFIX

# Wine: a prefix of our own, no debug chatter, and one persistent wineserver so that each
# Windows test program starts in a fraction of a second. HXZA_WINEPREFIX gives a checkout a
# prefix of its own, so that two checkouts can run their tests side by side.
export WINEPREFIX="${HXZA_WINEPREFIX:-$HXZA_CACHE/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

hxza_start_wineserver() {
    mkdir -p "$WINEPREFIX"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot -i >/dev/null 2>&1 || true
    fi
    wineserver -p >/dev/null 2>&1 || true
}
