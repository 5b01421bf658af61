#pragma once
// Everything a plug-in needs, in one include.

#include <HXZAModLoader/Events.h>
#include <HXZAModLoader/HostAccessors.h>
#include <HXZAModLoader/Log.h>
#include <HXZAModLoader/Logger.h>
#include <HXZAModLoader/ModLoader.h>
#include <HXZAModLoader/Patching.h>
#include <HXZAModLoader/Payload.h>
#include <HXZAModLoader/Platform.h>
#include <HXZAModLoader/Plugin.h>
#include <HXZAModLoader/ScriptBinding.h>
#include <HXZAModLoader/Squirrel.h>
#include <HXZAModLoader/VersionedSection.h>
