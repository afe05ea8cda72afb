// Watches a corner of the X screen until a colour appears in it, so the window benchmark can
// time the first rendered screen of two programs the same way, from outside either of them.
//
//   colour_watch WIDTH HEIGHT RRGGBB...
//
// Waits until none of the colours shows there (a window of an earlier run may still be
// going), prints "ready", then "seen RRGGBB" the moment a pixel of exactly that colour first shows in the WIDTH x HEIGHT rectangle at the screen's top left corner, and exits 0 once
// every colour was seen. Looks every 2 ms; exits 1 when the display cannot be opened.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

struct Wanted {
  const char* name;
  unsigned long rgb;
  bool seen = false;
};

bool shows(const XImage* image, int width, int height, unsigned long rgb) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if ((XGetPixel(const_cast<XImage*>(image), x, y) & 0xffffff) == rgb) return true;
    }
  }
  return false;
}

XImage* grab(Display* display, Window root, int width, int height) {
  return XGetImage(display, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
}

// Whether any of the colours shows in the rectangle now.
bool any_shows(Display* display, Window root, int width, int height, const std::vector<Wanted>& colours) {
  XImage* image = grab(display, root, width, height);
  if (!image) return false;
  bool found = false;
  for (const Wanted& colour : colours) found = found || shows(image, width, height, colour.rgb);
  XDestroyImage(image);
  return found;
}

// Marks the colours that show in the rectangle now and prints each the first time.
void look(Display* display, Window root, int width, int height, std::vector<Wanted>& colours) {
  XImage* image = grab(display, root, width, height);
  if (!image) return;
  for (Wanted& colour : colours) {
    if (colour.seen || !shows(image, width, height, colour.rgb)) continue;
    colour.seen = true;
    std::printf("seen %s\n", colour.name);
    std::fflush(stdout);
  }
  XDestroyImage(image);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: colour_watch WIDTH HEIGHT RRGGBB...\n");
    return 2;
  }
  int width = std::atoi(argv[1]);
  int height = std::atoi(argv[2]);
  std::vector<Wanted> colours;
  for (int i = 3; i < argc; ++i) colours.push_back({argv[i], std::strtoul(argv[i], nullptr, 16)});
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "colour_watch: cannot open the display\n");
    return 1;
  }
  Window root = DefaultRootWindow(display);
  while (any_shows(display, root, width, height, colours)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::printf("ready\n");
  std::fflush(stdout);
  auto all_seen = [&] {
    for (const Wanted& colour : colours) if (!colour.seen) return false;
    return true;
  };
  while (true) {
    look(display, root, width, height, colours);
    if (all_seen()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  XCloseDisplay(display);
  return 0;
}
