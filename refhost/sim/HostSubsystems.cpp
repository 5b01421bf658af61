/*
 * Sets up this scenario's host subsystems in a fixed order: routine stubs first, then the frame
 * loop, then the archive list builder.
 */
#include "HostSubsystems.h"

#include "Archive.h"
#include "FrameLoop.h"
#include "HostRoutines.h"

namespace refhost::subsystems {

void install() {
    hostRoutines::install();
    frameLoop::install();
    archive::install();
}

} // namespace refhost::subsystems
