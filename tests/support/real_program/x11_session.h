#pragma once
// What a window manager and a keyboard do to a window, over a plain X connection: find a
// process's top-level window, ask it to close (WM_DELETE_WINDOW) and type a key chord through
// XTest. Works without a window manager (Xvfb).
#include <sys/types.h>

#include <memory>
#include <string>

namespace zelvo::test {

class X11Session {
public:
    // Opens $DISPLAY; throws std::runtime_error when there is none or XTest is missing.
    X11Session();
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    // The viewable top-level window of `pid` whose title starts with `title_prefix`; 0 when none.
    unsigned long find_top_level(pid_t pid, const std::string& title_prefix);
    // True when the window lists WM_DELETE_WINDOW in WM_PROTOCOLS.
    bool accepts_delete_window(unsigned long window);
    // The client message a window manager sends when the user closes the window.
    void send_delete_window(unsigned long window);
    // Gives the window the input focus, then presses and releases Ctrl and `key` (a keysym name
    // such as "q") as real input events.
    void type_ctrl_chord(unsigned long window, const std::string& key);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zelvo::test
