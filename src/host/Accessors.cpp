// Host accessor exports. Each fetches the host base anew and reaches its routine or global at a
// fixed host offset.

#include <HXZAModLoader/HostAccessors.h>

#include "host/HostMemory.h"
#include "host/layout/Resources.h"

namespace hxza {

char* getResourceDir() {
    return host::routine<char* (*)()>(host::getResourceDirRoutine)();
}

} // namespace hxza
