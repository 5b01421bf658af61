#include "host/HookForwarders.h"

#include "core/ModLoaderImpl.h"

namespace hxza::host {

void initArchiveListForwarder() {
    modLoader.initArchiveList();
}

} // namespace hxza::host
