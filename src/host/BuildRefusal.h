#pragma once
// Telling the player that the loader refused a program (BuildCheck.h): HXZAModLoader.log and a
// message box. Windows API only, no C runtime: HXZAProxy.dll refuses with the same words.

namespace hxza::host {

// HXZAModLoader.log in the working directory, started afresh with the one error line of
// `message`, as the loader's log writes it.
void writeRefusalLog(const char* message);

// Shows `message` once in a message box, unless the environment variable HXZA_NO_MESSAGE_BOX is
// set (tests, unattended runs). `ownThread`: from a thread of its own, for callers inside DllMain,
// where a window must not be made; the box then appears as soon as Windows has loaded the process.
void showRefusalBox(const char* message, bool ownThread);

} // namespace hxza::host
