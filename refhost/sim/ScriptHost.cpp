#include "ScriptHost.h"

#include "HostMap.h"
#include "Image.h"
#include "SquirrelApi.h"
#include "SquirrelRoutines.h"

#include <atomic>

namespace refhost::scriptHost {
namespace {

std::atomic<std::size_t> hostRuns{0};

// The host's own code at the VM-created site, as it stands before the loader redirects it: it
// leaves a mark in the VM's root table.
void hostVmCreated(sq::VM* v) {
    ++hostRuns;
    refhost_sq_pushroottable(v);
    refhost_sq_pushstring(v, hostCodeMark, -1);
    refhost_sq_pushbool(v, sq::SQTrue);
    refhost_sq_newslot(v, -3, sq::SQFalse);
    refhost_sq_pop(v, 1);
}

using SiteCode = void (*)(sq::VM*);

} // namespace

void install() {
    sq::installSquirrelRoutines();
    image::plantJump(map::vmCreatedSite, reinterpret_cast<const void*>(&hostVmCreated));
    hostRuns = 0;
}

sq::VM* createVM(const std::function<void(sq::VM*)>& prepare) {
    sq::VM* v = sq::openVM();
    if (prepare) {
        prepare(v);
    }
    image::routine<SiteCode>(map::vmCreatedSite)(v);
    return v;
}

std::size_t hostCodeRuns() {
    return hostRuns;
}

} // namespace refhost::scriptHost
