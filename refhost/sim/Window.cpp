/*
 * Creates the game window pair from a single window class and puts the child's device context into
 * the host image at its mapped offset. The shared window procedure logs each WM_SHOWWINDOW with an
 * event number and otherwise leaves everything to DefWindowProcA.
 */
#include "Window.h"

#include "AccessorMap.h"
#include "Events.h"
#include "Image.h"

#include <stdexcept>
#include <string>

namespace refhost::window {
namespace {

constexpr const char* className = "HXZAReferenceHostWindow";

HWND parentWindow = nullptr;
HWND childWindow = nullptr;
std::vector<ShowMessage> messages;

// Both windows use this procedure, so the log holds the parent's and the child's messages
// together, told apart by handle.
LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SHOWWINDOW) {
        messages.push_back({window, wParam != FALSE, nextEvent()});
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void fail(const char* what) {
    throw std::runtime_error(std::string(what) + " failed with error " + std::to_string(GetLastError()) +
                             " (windows need a display: run under xvfb-run)");
}

} // namespace

void create() {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass{};
    // CS_OWNDC: the child keeps one device context, as a window drawn with OpenGL does.
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = &windowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = className;
    // A second registration fails with ERROR_CLASS_ALREADY_EXISTS. That case is accepted, so
    // create can run more than once per process.
    if (!RegisterClassA(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        fail("RegisterClassA");
    }
    parentWindow = CreateWindowExA(0, className, "reference host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240,
                                   nullptr, nullptr, instance, nullptr);
    if (parentWindow == nullptr) {
        fail("CreateWindowExA (parent)");
    }
    childWindow = CreateWindowExA(0, className, "game", WS_CHILD | WS_VISIBLE, 0, 0, 320, 240, parentWindow, nullptr,
                                  instance, nullptr);
    if (childWindow == nullptr) {
        fail("CreateWindowExA (child)");
    }
    // With CS_OWNDC, GetDC returns the child's own context, which stays valid as long as the
    // window exists. That makes it fit to store in the host.
    const HDC deviceContext = GetDC(childWindow);
    if (deviceContext == nullptr) {
        fail("GetDC");
    }
    image::write(map::windowDeviceContext, deviceContext);
    // Messages received while the windows were being created and shown are dropped here, so the
    // log starts empty after create.
    clearMessages();
}

HWND parent() {
    return parentWindow;
}

HWND child() {
    return childWindow;
}

const std::vector<ShowMessage>& showMessages() {
    return messages;
}

void clearMessages() {
    messages.clear();
}

} // namespace refhost::window
