#pragma once
// The game window: a visible top-level window and the child the game draws into, whose device
// context the host keeps at a fixed host offset. Both note every WM_SHOWWINDOW they receive.
// Windows need a display (under Wine: an X server, e.g. xvfb-run).

#include <windows.h>

#include <cstdint>
#include <vector>

namespace refhost::window {

struct ShowMessage {
    HWND window;
    bool shown; // WM_SHOWWINDOW's wParam
    std::uint64_t event;
};

// Creates both windows and stores the child's device context in the host. Throws
// std::runtime_error when Windows refuses.
void create();
HWND parent();
HWND child();

// WM_SHOWWINDOW messages since create() or clearMessages(), in order.
const std::vector<ShowMessage>& showMessages();
void clearMessages();

} // namespace refhost::window
