// Using a window on an X server the way a person would: find it by its title, give it the
// keyboard, press real keys (XTest), and read back the pixels it shows.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <string_view>

#include "image/image.h"

namespace colorquant {

// One connection to an X server. X errors (a window that went away, say) are recorded instead
// of ending the process, so a caller sees a failed call rather than a crash.
class XConnection {
public:
    XConnection() = default;
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    ~XConnection();

    // Connects to the named display (such as ":3"); false if it cannot.
    bool open(const std::string& displayName);
    // Closes the connection; call it before the server goes away, which Xlib takes as fatal.
    void close();
    Display* display() const { return display_; }

private:
    Display* display_ = nullptr;
};

struct WindowPlace {
    int x = 0;  // of the window's upper-left corner on the screen
    int y = 0;
    int width = 0;
    int height = 0;
};

// The viewable top-level window whose title (WM_NAME) is exactly title, waited for up to the
// timeout; 0 if none appeared.
Window waitForWindow(Display* display, const std::string& title, std::chrono::milliseconds timeout);

// False if the window no longer exists.
bool windowPlace(Display* display, Window window, WindowPlace& place);

// Gives the window the keyboard; key presses from pressKeys then go to it.
bool focusWindow(Display* display, Window window);

// Presses and releases each key in turn, as typed on a US keyboard: letters, digits and
// punctuation of ASCII, upper case with Shift held; '\x1b' for Escape, '\b' for BackSpace and
// '\x01' to '\x04' for the arrows left, up, right and down, '\x05' and '\x06' for the keypad's +
// and -, '\x07' for F11.
bool pressKeys(Display* display, std::string_view keys);

// The pointer, as a person moves it. Window pixels here count from the window's lower-left
// corner, as the frames read back do.
bool movePointer(Display* display, Window window, int x, int y);
// Turns the wheel over the window pixel (x, y) by one click per step: toward the picture for a
// positive count (X button 4), away from it for a negative one (button 5).
bool turnWheel(Display* display, Window window, int x, int y, int steps);
// Holds the left button down at (fromX, fromY), moves to (toX, toY) in a few steps and lets go.
bool dragPointer(Display* display, Window window, int fromX, int fromY, int toX, int toY);

// Asks for a new size (no window manager stands between) and waits until the window has it.
bool resizeWindow(Display* display, Window window, int width, int height, std::chrono::milliseconds timeout);

// Reads the window's pixels as a picture: row 0 is the window's bottom row, as OpenGL counts.
// False if the window cannot be read (gone, or not viewable).
bool readWindow(Display* display, Window window, Image& frame);

}  // namespace colorquant
