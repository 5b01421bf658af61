#include "host/HookForwarders.h"

#include "core/ModLoaderImpl.h"

namespace hxza::host {

void installScriptFunctionsForwarder(HSQUIRRELVM vm) {
    modLoader.installScriptFunctions(vm);
}

void initArchiveListForwarder() {
    modLoader.initArchiveList();
}

} // namespace hxza::host
