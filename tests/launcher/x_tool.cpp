// A small X client for the launcher's window tests:
//   x_tool wait NAME SECONDS   waits until a top-level window of that name is mapped
//   x_tool close NAME          asks it to close as a window manager's close button
//                              does (WM_PROTOCOLS / WM_DELETE_WINDOW)
//   x_tool capture OUT.png     writes the whole screen as a PNG
//   x_tool geometry NAME       prints the window's x y width height on the screen
//   x_tool find NAME           prints the window's id (for xdotool --window)
// Exit 0 on success, 1 when the window is not found, 2 on other failures.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/qp_png.h"

namespace {

// WM_NAME's bytes equal the name (whatever its text type: SDL's message
// boxes store it as UTF8_STRING, which XFetchName does not return).
bool has_name(Display *d, Window w, const char *name) {
    XTextProperty prop{};
    if (!XGetWMName(d, w, &prop) || !prop.value) return false;
    const bool same = prop.nitems == std::strlen(name) && std::memcmp(prop.value, name, prop.nitems) == 0;
    XFree(prop.value);
    return same;
}

// Searches the tree below root for a mapped window with that name.
Window find_window(Display *d, Window root, const char *name) {
    Window r, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, root, &r, &parent, &kids, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable && has_name(d, kids[i], name))
            found = kids[i];
        if (!found) found = find_window(d, kids[i], name);
    }
    if (kids) XFree(kids);
    return found;
}

int capture(Display *d, const char *out) {
    const Window root = DefaultRootWindow(d);
    XWindowAttributes a{};
    XGetWindowAttributes(d, root, &a);
    XImage *img = XGetImage(d, root, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                            ZPixmap);
    if (!img) return 2;
    std::vector<uint32_t> px(static_cast<size_t>(a.width) * static_cast<size_t>(a.height));
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            px[static_cast<size_t>(y) * static_cast<size_t>(a.width) + static_cast<size_t>(x)] =
                0xFF000000u | static_cast<uint32_t>(XGetPixel(img, x, y) & 0xFFFFFF);
    XDestroyImage(img);
    return qp_png_write_file(out, px.data(), a.width, a.height, a.width) ? 0 : 2;
}

int close_window(Display *d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
    return 0;
}

// A window that goes away while the tree is walked (a program closing just
// before) is skipped: its queries fail instead of ending the tool. Any
// other X error ends it with 2.
int on_x_error(Display *d, XErrorEvent *e) {
    if (e->error_code == BadWindow) return 0;
    char text[128];
    XGetErrorText(d, e->error_code, text, sizeof text);
    std::fprintf(stderr, "x_tool: X error %s\n", text);
    std::exit(2);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    Display *d = XOpenDisplay(nullptr);
    if (!d) return 2;
    XSetErrorHandler(on_x_error);
    const std::string cmd = argv[1];
    const Window root = DefaultRootWindow(d);
    int rc = 2;
    if (cmd == "capture") {
        rc = capture(d, argv[2]);
    } else if (cmd == "wait" && argc >= 4) {
        const int tenths = std::atoi(argv[3]) * 10;
        rc = 1;
        for (int i = 0; i < tenths && rc; ++i) {
            if (find_window(d, root, argv[2])) rc = 0;
            else usleep(100 * 1000);
        }
    } else if (cmd == "close") {
        const Window w = find_window(d, root, argv[2]);
        rc = w ? close_window(d, w) : 1;
    } else if (cmd == "find") {
        const Window w = find_window(d, root, argv[2]);
        if (w) std::printf("%lu\n", static_cast<unsigned long>(w));
        rc = w ? 0 : 1;
    } else if (cmd == "geometry") {
        const Window w = find_window(d, root, argv[2]);
        XWindowAttributes a{};
        Window child;
        int x = 0, y = 0;
        rc = 1;
        if (w && XGetWindowAttributes(d, w, &a) && XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child)) {
            std::printf("%d %d %d %d\n", x, y, a.width, a.height);
            rc = 0;
        }
    }
    XCloseDisplay(d);
    return rc;
}
