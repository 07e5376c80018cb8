// Resizes the X11 window with the given title, as a window manager does when
// the player drags its edge, for the window tests under Xvfb where no window
// manager runs. With --minimum it takes the smallest size the window asks
// for (its WM_NORMAL_HINTS), and prints it as WIDTH HEIGHT.
//
//   x11_resize_window TITLE WIDTH HEIGHT
//   x11_resize_window TITLE --minimum
// Exits 0 when the window was resized, 1 when no such window or it asks no minimum.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

Window find_window(Display* display, Window root, const char* title) {
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int index = 0; index < count && found == 0; ++index) {
        char* name = nullptr;
        if (XFetchName(display, children[index], &name) && name != nullptr) {
            if (std::strcmp(name, title) == 0) found = children[index];
            XFree(name);
        }
        if (found == 0) found = find_window(display, children[index], title);
    }
    if (children != nullptr) XFree(children);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    const bool minimum = argc == 3 && std::strcmp(argv[2], "--minimum") == 0;
    if (argc != 4 && !minimum) {
        std::fprintf(stderr, "usage: x11_resize_window TITLE WIDTH HEIGHT | TITLE --minimum\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const Window window = find_window(display, DefaultRootWindow(display), argv[1]);
    if (window == 0) {
        XCloseDisplay(display);
        return 1;
    }
    int width = 0;
    int height = 0;
    if (minimum) {
        XSizeHints hints{};
        long supplied = 0;
        if (!XGetWMNormalHints(display, window, &hints, &supplied) || (hints.flags & PMinSize) == 0) {
            std::fprintf(stderr, "the window asks no minimum size\n");
            XCloseDisplay(display);
            return 1;
        }
        width = hints.min_width;
        height = hints.min_height;
        std::printf("%d %d\n", width, height);
    } else {
        width = std::atoi(argv[2]);
        height = std::atoi(argv[3]);
    }
    XResizeWindow(display, window, static_cast<unsigned int>(width), static_cast<unsigned int>(height));
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
