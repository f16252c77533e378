/*
 * Drives the X server from outside the program: the constructor opens the display, requires XTest
 * and interns the atoms shared by Impl's property readers and the methods. find_top_level finds a
 * viewable top-level by _NET_WM_PID and title prefix; the other methods close a window as a window
 * manager would or fake a Ctrl chord.
 */
#include "x11_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>

namespace zelvo::test {

struct X11Session::Impl {
    Display* dpy = nullptr;
    Atom net_wm_pid = None, net_wm_name = None, utf8 = None, wm_protocols = None, wm_delete = None;

    std::string title(Window w) const {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string out;
        // Reads up to 1024 32-bit units of _NET_WM_NAME as UTF8_STRING; count is then a byte
        // count, and an absent property leaves the title empty.
        if (XGetWindowProperty(dpy, w, net_wm_name, 0, 1024, False, utf8, &type, &format, &count,
                               &after, &data) == Success &&
            data) {
            out.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        return out;
    }

    long pid_of(Window w) const {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(dpy, w, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) == Success &&
            data) {
            // Xlib hands back 32-bit properties as an array of long; a window without the property
            // gives -1, which matches no process.
            if (count == 1 && format == 32) pid = *reinterpret_cast<long*>(data);
            XFree(data);
        }
        return pid;
    }
};

namespace {
// A window that vanished between listing and asking is not an error worth stopping for.
int ignore_errors(Display*, XErrorEvent*) {
    // The handler is process-wide; with it, Xlib does not exit on an X error and the failing
    // call's result is what callers check.
    return 0;
}
}  // namespace

X11Session::X11Session() : impl_(std::make_unique<Impl>()) {
    impl_->dpy = XOpenDisplay(nullptr);
    if (!impl_->dpy) throw std::runtime_error("no X display (DISPLAY unset?)");
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(impl_->dpy, &event, &error, &major, &minor)) {
        // A throwing constructor runs no destructor, so the display is closed here.
        XCloseDisplay(impl_->dpy);
        throw std::runtime_error("the X server has no XTest extension");
    }
    XSetErrorHandler(ignore_errors);
    impl_->net_wm_pid = XInternAtom(impl_->dpy, "_NET_WM_PID", False);
    impl_->net_wm_name = XInternAtom(impl_->dpy, "_NET_WM_NAME", False);
    impl_->utf8 = XInternAtom(impl_->dpy, "UTF8_STRING", False);
    impl_->wm_protocols = XInternAtom(impl_->dpy, "WM_PROTOCOLS", False);
    impl_->wm_delete = XInternAtom(impl_->dpy, "WM_DELETE_WINDOW", False);
}

X11Session::~X11Session() {
    XCloseDisplay(impl_->dpy);
}

unsigned long X11Session::find_top_level(pid_t pid, const std::string& title_prefix) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(impl_->dpy, DefaultRootWindow(impl_->dpy), &root, &parent, &children, &count))
        return 0;
    unsigned long found = 0;
    // Only direct children of the root are examined, in the server's bottom-to-top stacking order,
    // and the first match wins; 0 means none. An empty prefix matches any title.
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(impl_->dpy, children[i], &attrs) || attrs.map_state != IsViewable)
            continue;
        if (impl_->pid_of(children[i]) != pid) continue;
        if (impl_->title(children[i]).rfind(title_prefix, 0) == 0) found = children[i];
    }
    if (children) XFree(children);
    return found;
}

bool X11Session::accepts_delete_window(unsigned long window) {
    Atom* protocols = nullptr;
    int count = 0;
    bool found = false;
    if (XGetWMProtocols(impl_->dpy, window, &protocols, &count)) {
        for (int i = 0; i < count; ++i) found = found || protocols[i] == impl_->wm_delete;
        XFree(protocols);
    }
    return found;
}

void X11Session::send_delete_window(unsigned long window) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = impl_->wm_protocols;
    ev.xclient.format = 32;
    // The ICCCM form: data[0] names the protocol, data[1] the timestamp; with no event mask the
    // event goes to the window's creator.
    ev.xclient.data.l[0] = static_cast<long>(impl_->wm_delete);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(impl_->dpy, window, False, NoEventMask, &ev);
    // Flushes and waits so the message has reached the server before this returns.
    XSync(impl_->dpy, False);
}

void X11Session::type_ctrl_chord(unsigned long window, const std::string& key) {
    // Key names are keysym names such as "q"; an unknown one throws.
    const KeySym sym = XStringToKeysym(key.c_str());
    if (sym == NoSymbol) throw std::runtime_error("unknown key " + key);
    const KeyCode ctrl = XKeysymToKeycode(impl_->dpy, XK_Control_L);
    const KeyCode code = XKeysymToKeycode(impl_->dpy, sym);
    // Without a window manager nobody hands out the focus: take it the way one would.
    XRaiseWindow(impl_->dpy, window);
    XSetInputFocus(impl_->dpy, window, RevertToParent, CurrentTime);
    XSync(impl_->dpy, False);
    // Ctrl goes down first and up last, so the key is seen with Control held.
    XTestFakeKeyEvent(impl_->dpy, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(impl_->dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(impl_->dpy, code, False, CurrentTime);
    XTestFakeKeyEvent(impl_->dpy, ctrl, False, CurrentTime);
    XSync(impl_->dpy, False);
}

}  // namespace zelvo::test
