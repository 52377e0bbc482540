/*
 * Drives a window through Xlib and XTest: it finds the window by title, places, focuses and
 * resizes it, sends it input, and copies its pixels out. An open XConnection supplies the Display*
 * the free functions take. The input functions inject events at the server, so keys go to
 * whichever window has the focus and focusWindow has to come before pressKeys. Pointer functions
 * build on movePointer, which flips y and adds the window's place on the screen. Requests are
 * followed by XSync, so the server has processed them before a function reports success.
 */
#include "x_window.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cctype>
#include <thread>

namespace colorquant {

namespace {

// Takes the place of Xlib's default handler, which prints the error and ends the process. Xlib
// ignores the value returned, so callers learn of a failure from the zero or null result of the
// call itself.
int recordError(Display*, XErrorEvent*) { return 0; }

// The window's WM_NAME, or empty.
std::string windowTitle(Display* display, Window window) {
    // XFetchName allocates the string and leaves it to the caller, so it is copied and then freed
    // with XFree.
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr) return {};
    std::string title(name);
    XFree(name);
    return title;
}

// Looks only at direct children of the root window, so it finds a top-level window that no window
// manager has put inside a frame. XQueryTree lists children from the bottom of the stack up, so of
// two windows with the same title the lower one wins.
Window viewableChildTitled(Display* display, const std::string& title) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes;
        // A window can vanish between the query and this call; it is skipped and the search goes
        // on.
        if (XGetWindowAttributes(display, children[i], &attributes) == 0) continue;
        if (attributes.map_state == IsViewable && windowTitle(display, children[i]) == title) found = children[i];
    }
    if (children != nullptr) XFree(children);
    return found;
}

// The key that makes the character, and whether Shift must be held for it.
bool keyFor(Display* display, char character, KeyCode& code, bool& shifted) {
    // Through unsigned char, so that characters from 0x80 up do not become negative and then huge
    // keysyms.
    const auto byte = static_cast<unsigned char>(character);
    // Latin-1 characters are their own keysyms; a few control characters stand for keys that
    // make none.
    KeySym symbol = static_cast<KeySym>(byte);
    switch (byte) {
        case 0x1b: symbol = XK_Escape; break;
        case 0x08: symbol = XK_BackSpace; break;
        case 0x01: symbol = XK_Left; break;
        case 0x02: symbol = XK_Up; break;
        case 0x03: symbol = XK_Right; break;
        case 0x04: symbol = XK_Down; break;
        case 0x05: symbol = XK_KP_Add; break;
        case 0x06: symbol = XK_KP_Subtract; break;
        case 0x07: symbol = XK_F11; break;
        default: break;
    }
    code = XKeysymToKeycode(display, symbol);
    if (code == 0) return false;
    // Index 0, level 0 is what the key makes without Shift. On a US layout 'A' and 'a' share a key
    // whose plain symbol is 'a', so 'A' needs Shift and 'a' does not.
    shifted = XkbKeycodeToKeysym(display, code, 0, 0) != symbol;
    return true;
}

// A channel's value from an X pixel, given the channel's mask.
uint8_t channelOf(unsigned long pixel, unsigned long mask) {
    // An empty mask has no set bit, so the loop below would never find one.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1UL) == 0) ++shift;
    const unsigned long value = (pixel & mask) >> shift;
    const unsigned long top = mask >> shift;
    // Scales the channel's own range to 0..255, rounding down. With the 5-bit mask 0xf800, shift
    // is 11 and top is 31, so a value of 16 gives 16 * 255 / 31 = 131; an 8-bit channel comes
    // through unchanged.
    return static_cast<uint8_t>(value * 255UL / top);
}

}  // namespace

XConnection::~XConnection() { close(); }

// Clearing the pointer lets close be called early and again by the destructor without closing the
// display twice.
void XConnection::close() {
    if (display_ != nullptr) XCloseDisplay(display_);
    display_ = nullptr;
}

bool XConnection::open(const std::string& displayName) {
    // The handler is set for the whole process, not for this connection alone.
    XSetErrorHandler(recordError);
    display_ = XOpenDisplay(displayName.c_str());
    return display_ != nullptr;
}

Window waitForWindow(Display* display, const std::string& title, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const Window window = viewableChildTitled(display, title);
        // The deadline is checked after the search, so even a timeout of zero looks once.
        if (window != 0 || std::chrono::steady_clock::now() >= deadline) return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool windowPlace(Display* display, Window window, WindowPlace& place) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
    Window child = 0;
    // The attributes give x and y relative to the parent. Translating the window's own (0, 0) to
    // the root gives screen coordinates whatever the parent is, and inside any border.
    if (XTranslateCoordinates(display, window, attributes.root, 0, 0, &place.x, &place.y, &child) == 0) return false;
    place.width = attributes.width;
    place.height = attributes.height;
    return true;
}

bool focusWindow(Display* display, Window window) {
    XWindowAttributes attributes;
    // The server answers a focus request for a window that is not viewable with an error, so that
    // case is turned away first.
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) return false;
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(display, &focused, &revert);
    // XSetInputFocus reports nothing itself, so success is read back from the server once the
    // request has been processed.
    return focused == window;
}

bool pressKeys(Display* display, std::string_view keys) {
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    for (const char character : keys) {
        KeyCode code = 0;
        bool shifted = false;
        // A character with no key ends the run here; the keys before it have already been sent.
        if (!keyFor(display, character, code, shifted)) return false;
        // Shift goes down before the key and up after it for each character, so it never carries
        // over to the next one.
        if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
    }
    XSync(display, False);
    return true;
}

bool movePointer(Display* display, Window window, int x, int y) {
    WindowPlace place;
    if (!windowPlace(display, window, place)) return false;
    // XTest counts rows from the top of the screen, y from the window's bottom row. In a window
    // 100 high, y = 0 becomes place.y + 99 and y = 99 becomes place.y.
    XTestFakeMotionEvent(display, DefaultScreen(display), place.x + x, place.y + place.height - 1 - y, CurrentTime);
    XSync(display, False);
    return true;
}

bool turnWheel(Display* display, Window window, int x, int y, int steps) {
    if (!movePointer(display, window, x, y)) return false;
    // X has no wheel event: each click is a press and release of button 4 or 5. With zero steps
    // the pointer still moves but nothing is clicked.
    const unsigned int button = steps > 0 ? 4 : 5;
    for (int i = 0; i < (steps > 0 ? steps : -steps); ++i) {
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
    }
    XSync(display, False);
    return true;
}

bool dragPointer(Display* display, Window window, int fromX, int fromY, int toX, int toY) {
    if (!movePointer(display, window, fromX, fromY)) return false;
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    // The way is cut into eighths so the window sees motion while the button is down, not one
    // jump. Multiplying before dividing makes the last step land exactly on the target: from 0 to
    // 100 the stops are 12, 25, 37, ... 100.
    constexpr int steps = 8;
    bool moved = true;
    for (int i = 1; i <= steps && moved; ++i)
        moved = movePointer(display, window, fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
    // Released even when a move failed, or the server would hold the button down for whatever
    // comes next.
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    return moved;
}

bool resizeWindow(Display* display, Window window, int width, int height, std::chrono::milliseconds timeout) {
    XResizeWindow(display, window, static_cast<unsigned int>(width), static_cast<unsigned int>(height));
    XSync(display, False);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    WindowPlace place;
    // The loop ends by itself when the window is gone; otherwise the size is polled every 10 ms
    // until it matches or time runs out.
    while (windowPlace(display, window, place)) {
        if (place.width == width && place.height == height) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool readWindow(Display* display, Window window, Image& frame) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) return false;
    const int width = attributes.width;
    const int height = attributes.height;
    XImage* shot = XGetImage(display, window, 0, 0, static_cast<unsigned int>(width), static_cast<unsigned int>(height),
                             AllPlanes, ZPixmap);
    // Up to here frame is untouched, so a failed read leaves the caller's picture as it was.
    if (shot == nullptr) return false;
    frame.width = width;
    frame.height = height;
    frame.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), Pixel());
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const unsigned long value = XGetPixel(shot, column, row);
            Pixel color;
            color.red = channelOf(value, shot->red_mask);
            color.green = channelOf(value, shot->green_mask);
            color.blue = channelOf(value, shot->blue_mask);
            // X counts rows from the top, the pictures from the bottom.
            frame.setPixel(column, height - 1 - row, color);
        }
    }
    // Frees the pixel data along with the XImage.
    XDestroyImage(shot);
    return true;
}

}  // namespace colorquant
