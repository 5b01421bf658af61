#include "host/HookForwarders.h"

#include "core/Guard.h"
#include "core/ModLoaderImpl.h"

// Each forwarder is an entry from the host: nothing the loader throws may pass it (see Guard.h).
// Where the host waits for an outcome, a failed step reports the host's own failure code.

namespace hxza::host {

void installScriptFunctionsForwarder(HSQUIRRELVM vm) {
    // The host finds its VM's stack as it left it, whatever was pushed before a failure.
    const SQInteger top = sq_gettop(vm);
    if (!guarded("Installing script functions", [vm] { modLoader.installScriptFunctions(vm); })) {
        sq_settop(vm, top);
    }
}

// The save and load steps guard themselves: each reports a failure to the host in the host's own
// terms (a refused save, a failed load) and a worker always ends through the host.
void buildSaveBlockForwarder(void*, std::uint8_t* block) {
    modLoader.cosave().buildSaveBlockHook(block);
}

void applySaveBlockForwarder(void*, const std::uint8_t* block) {
    modLoader.cosave().applySaveBlockHook(block);
}

// The workers end their thread through the host; the return is never reached in the host.
std::uint32_t saveSlotThreadForwarder(void*) {
    modLoader.cosave().saveSlotThread();
    return 0;
}

std::uint32_t loadSlotThreadForwarder(void*) {
    modLoader.cosave().loadSlotThread();
    return 0;
}

void initArchiveListForwarder() {
    guarded("Building the archive list", [] { modLoader.initArchiveList(); });
}

} // namespace hxza::host
