#pragma once
// HXZAProxy.log in the proxy's folder: plain text in UTF-8, a line per event, for the player who
// wants to know whether the mod loader was loaded and, if not, why.

#include "WideText.h"

namespace hxza::proxy {

// Where the log goes; called once, before the first line.
void setLogFolder(const WideText& folder);

// Adds `line` to the log. The first line of a run starts the file afresh; later lines of the same
// process, also those of a second copy of the proxy under another name, are added after it.
void writeLogLine(const WideText& line);

// Appends the system's text for `error` and its number: "<text> (error <number>)".
void appendErrorText(WideText& text, DWORD error);

} // namespace hxza::proxy
