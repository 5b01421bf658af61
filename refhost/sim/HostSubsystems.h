#pragma once
// The host subsystems behind the loader's accessor exports, frame timing and archive list: their
// routines, globals and code, put into a fresh host image at the start of every scenario.

namespace refhost::subsystems {

// Host routine stubs (HostRoutines.h), the frame loop (FrameLoop.h) and the archive list builder
// (Archive.h). Runs after the base subsystems, whose filler it partly replaces.
void install();

} // namespace refhost::subsystems
