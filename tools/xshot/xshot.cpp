// xshot: writes the whole X screen (the root window of $DISPLAY) as a PNG, so
// a person can look at what a windowed run really showed.
// Usage: xshot OUT.png   (exit 0 written, 1 no display or capture, 2 usage,
// 3 cannot write).
#include "platform/qp_png.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <vector>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xshot OUT.png\n");
    return 2;
  }
  Display *dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "xshot: cannot open the display\n");
    return 1;
  }
  Window root = DefaultRootWindow(dpy);
  XWindowAttributes attr;
  XGetWindowAttributes(dpy, root, &attr);
  XImage *img = XGetImage(dpy, root, 0, 0, attr.width, attr.height, AllPlanes, ZPixmap);
  if (!img) {
    std::fprintf(stderr, "xshot: cannot read the screen\n");
    XCloseDisplay(dpy);
    return 1;
  }
  std::vector<uint32_t> px(size_t(attr.width) * attr.height);
  for (int y = 0; y < attr.height; y++)
    for (int x = 0; x < attr.width; x++) {
      unsigned long p = XGetPixel(img, x, y);
      auto part = [&](unsigned long mask) {
        if (!mask) return 0u;
        int shift = 0;
        while (!((mask >> shift) & 1)) shift++;
        unsigned long v = (p & mask) >> shift, max = mask >> shift;
        return unsigned(v * 255 / max);
      };
      px[size_t(y) * attr.width + x] =
          0xFF000000u | part(img->red_mask) << 16 | part(img->green_mask) << 8 | part(img->blue_mask);
    }
  XDestroyImage(img);
  XCloseDisplay(dpy);
  if (!qp_png_write_file(argv[1], px.data(), attr.width, attr.height, attr.width)) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 3;
  }
  return 0;
}
