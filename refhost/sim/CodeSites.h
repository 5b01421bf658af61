#pragma once
// Host code at the redirection sites of subsystems that the reference host does not model as
// routines yet (Squirrel VM creation, archive list, save and load): filler bytes, so a test sees
// exactly what the loader writes there.

namespace refhost::codeSites {

void install();

} // namespace refhost::codeSites
