// The event registrations plug-ins call: told after a load and before a save (Events.h).

#include <HXZAModLoader/Events.h>

#include "core/Log.h"
#include "core/ModLoaderImpl.h"

namespace hxza {
namespace {

// A callback is kept with who registered it, so that its failure names the plug-in.
void addCallback(void (CosaveRegistry::*add)(SaveEventCallback), std::string_view event, EventCallback callback,
                 void* context, const void* caller) {
    std::string registrant = modLoader.registrantFor(caller);
    if (callback == nullptr) {
        HXZA_LOG(warning) << fmt::format("A {} callback of {} is null; it is ignored.", event, registrant);
        return;
    }
    (modLoader.cosave().*add)(SaveEventCallback{callback, context, std::move(registrant)});
}

} // namespace

void onLoaded(EventCallback callback, void* context) {
    addCallback(&CosaveRegistry::addLoadedCallback, "loaded", callback, context, HXZA_RETURN_ADDRESS());
}

void onSaving(EventCallback callback, void* context) {
    addCallback(&CosaveRegistry::addSavingCallback, "saving", callback, context, HXZA_RETURN_ADDRESS());
}

} // namespace hxza
