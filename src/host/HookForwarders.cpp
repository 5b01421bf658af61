#include "host/HookForwarders.h"

#include "core/ModLoaderImpl.h"

namespace hxza::host {

void installScriptFunctionsForwarder(HSQUIRRELVM vm) {
    modLoader.installScriptFunctions(vm);
}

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
    modLoader.initArchiveList();
}

} // namespace hxza::host
