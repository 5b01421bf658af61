#pragma once
// The host's Squirrel scripting: its VM's API routines at their host offsets, and the place where
// the host, having made a VM, reaches the VM-created site with it. The loader redirects that site
// into its VM hook, which fills the VM's root table with the registered script functions.

#include "SquirrelModel.h"

#include <cstddef>
#include <functional>

namespace refhost::scriptHost {

// Plants the host's Squirrel API routines and iteration primitive (SquirrelRoutines.h) and the
// host's own code at the VM-created site, and forgets earlier runs of that code.
void install();

// What the host does once it has made a Squirrel VM: opens a new VM, lets `prepare` put in what
// the host has set up by then (tables of its own, values on the stack), then calls the code at
// the VM-created site with the VM as its first argument. The VM stays open; the caller may close
// it with sq::closeVM.
sq::VM* createVM(const std::function<void(sq::VM*)>& prepare = {});

// How often the host's own code at the VM-created site ran since install(). It marks each VM it
// runs for with the root-table slot hostCodeMark, so a VM that passed through it is recognisable.
std::size_t hostCodeRuns();
inline constexpr const char* hostCodeMark = "HostVMSetUp";

} // namespace refhost::scriptHost
