#pragma once
// Being told about saves and loads as a whole, beside the cosave sections' readers and writers,
// which each see only their own section.
//
//     void afterLoad(void* context) { static_cast<MyPlugin*>(context)->rebuildIndex(); }
//     hxza::onLoaded(&afterLoad, this);
//
// Callbacks run on the game's thread that builds and applies save blocks, in the order they were
// registered; register them while the plug-in starts (onLoad). An exception from one is logged
// with the plug-in's name. Plain function pointers and a context pointer: they mean the same to
// every compiler, so nothing of the plug-in's standard library crosses into the loader.
#include <HXZAModLoader/Platform.h>

namespace hxza {

using EventCallback = void (*)(void* context);

// After each load, once every cosave section's reader has had its payload: the place to act on
// everything the save restored. A throwing callback does not stop the others; the load stands.
HXZA_API void onLoaded(EventCallback callback, void* context);

// When the game saves, before it puts the game state into the save block and before any cosave
// section's writer runs: the place to bring up to date what the writers and the game will save.
// A throwing callback fails that save, and the slot keeps its previous save.
HXZA_API void onSaving(EventCallback callback, void* context);

} // namespace hxza
