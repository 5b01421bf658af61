#pragma once
// Everything a plug-in needs, in one include.

#include <HXZAModLoader/HostAccessors.h>
#include <HXZAModLoader/Log.h>
#include <HXZAModLoader/ModLoader.h>
#include <HXZAModLoader/Patching.h>
#include <HXZAModLoader/Platform.h>
#include <HXZAModLoader/Plugin.h>
#include <HXZAModLoader/Squirrel.h>
