// Pictures for the end-to-end tests: fixture images of one colour, and what a person sees on the
// screen (the root window as the compositor painted it).
//
//   tovik_screen_tool solid FILE WIDTH HEIGHT RRGGBB   writes a PNG of that one colour
//   tovik_screen_tool find RRGGBB X Y WIDTH HEIGHT     looks for that colour in the rectangle and
//       prints "CX CY COUNT LEFT TOP RIGHT BOTTOM": the centre of the pixels found, their number
//       and their bounds; 1 when fewer than 100 pixels are close to it
//   tovik_screen_tool count X Y WIDTH HEIGHT RRGGBB... counts the pixels close to each colour in
//       the rectangle from one look at the screen, and prints the counts on one line
//   tovik_screen_tool pixel X Y                        prints the colour at X, Y as RRGGBB
//   tovik_screen_tool root RRGGBB                      gives the root window a background of that
//       colour that the compositor paints (a bare root leaves stale copies of moved windows)
//   tovik_screen_tool cursor                           prints a digest of the pointer's picture,
//       which tells what a drag would do where it is
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Scaled previews and the compositor's blending shift a colour a little.
constexpr int kTolerance = 12;
constexpr long kMinPixels = 100;

bool ParseColour(const char* text, guint32* colour) {
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 16);
  if (std::strlen(text) != 6 || *end != '\0') return false;
  *colour = static_cast<guint32>(value);
  return true;
}

int Solid(const char* file, int width, int height, guint32 colour) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  if (pixbuf == nullptr) return 1;
  gdk_pixbuf_fill(pixbuf, colour << 8 | 0xff);
  GError* err = nullptr;
  bool saved = gdk_pixbuf_save(pixbuf, file, "png", &err, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::fprintf(stderr, "writing %s: %s\n", file, err->message);
    g_error_free(err);
    return 1;
  }
  return 0;
}

// The part of the rectangle on the screen; x and y move to its corner.
GdkPixbuf* Grab(int& x, int& y, int width, int height) {
  GdkWindow* root = gdk_get_default_root_window();
  const int right = std::min(x + width, gdk_window_get_width(root));
  const int bottom = std::min(y + height, gdk_window_get_height(root));
  x = std::max(x, 0);
  y = std::max(y, 0);
  GdkPixbuf* pixbuf = x < right && y < bottom
                          ? gdk_pixbuf_get_from_window(root, x, y, right - x, bottom - y)
                          : nullptr;
  if (pixbuf == nullptr) std::fprintf(stderr, "the screen could not be read\n");
  return pixbuf;
}

const guchar* At(GdkPixbuf* pixbuf, int x, int y) {
  return gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
         x * gdk_pixbuf_get_n_channels(pixbuf);
}

bool Close(const guchar* p, guint32 colour) {
  const int want[3] = {static_cast<int>(colour >> 16 & 0xff), static_cast<int>(colour >> 8 & 0xff),
                       static_cast<int>(colour & 0xff)};
  return std::abs(p[0] - want[0]) <= kTolerance && std::abs(p[1] - want[1]) <= kTolerance &&
         std::abs(p[2] - want[2]) <= kTolerance;
}

int Find(guint32 colour, int x, int y, int width, int height) {
  GdkPixbuf* pixbuf = Grab(x, y, width, height);
  if (pixbuf == nullptr) return 2;
  long count = 0, sum_x = 0, sum_y = 0;
  int left = width, top = height, right = -1, bottom = -1;
  for (int row = 0; row < gdk_pixbuf_get_height(pixbuf); ++row) {
    for (int col = 0; col < gdk_pixbuf_get_width(pixbuf); ++col) {
      const guchar* p = At(pixbuf, col, row);
      if (!Close(p, colour)) continue;
      ++count;
      sum_x += col;
      sum_y += row;
      left = std::min(left, col);
      top = std::min(top, row);
      right = std::max(right, col);
      bottom = std::max(bottom, row);
    }
  }
  g_object_unref(pixbuf);
  if (count < kMinPixels) return 1;
  std::printf("%ld %ld %ld %d %d %d %d\n", x + sum_x / count, y + sum_y / count, count, x + left,
              y + top, x + right, y + bottom);
  return 0;
}

int Count(int x, int y, int width, int height, const std::vector<guint32>& colours) {
  GdkPixbuf* pixbuf = Grab(x, y, width, height);
  if (pixbuf == nullptr) return 2;
  std::vector<long> counts(colours.size());
  for (int row = 0; row < gdk_pixbuf_get_height(pixbuf); ++row) {
    for (int col = 0; col < gdk_pixbuf_get_width(pixbuf); ++col) {
      const guchar* p = At(pixbuf, col, row);
      for (size_t i = 0; i < colours.size(); ++i) counts[i] += Close(p, colours[i]) ? 1 : 0;
    }
  }
  g_object_unref(pixbuf);
  for (size_t i = 0; i < counts.size(); ++i) std::printf(i == 0 ? "%ld" : " %ld", counts[i]);
  std::printf("\n");
  return 0;
}

int Pixel(int x, int y) {
  GdkPixbuf* pixbuf = Grab(x, y, 1, 1);
  if (pixbuf == nullptr) return 2;
  const guchar* p = At(pixbuf, 0, 0);
  std::printf("%02x%02x%02x\n", p[0], p[1], p[2]);
  g_object_unref(pixbuf);
  return 0;
}

}  // namespace

// As xsetroot does: a one-pixel pixmap kept after this process ends, named in the root's
// properties that compositors read.
int Root(guint32 colour) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  Window root = DefaultRootWindow(display);
  Pixmap pixmap = XCreatePixmap(
      display, root, 1, 1, static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display))));
  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  XSetForeground(display, gc, colour);
  XFillRectangle(display, pixmap, gc, 0, 0, 1, 1);
  XFreeGC(display, gc);
  XSetWindowBackgroundPixmap(display, root, pixmap);
  XClearWindow(display, root);
  for (const char* name : {"_XROOTPMAP_ID", "_XSETROOT_ID"}) {
    XChangeProperty(display, root, XInternAtom(display, name, False), XA_PIXMAP, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&pixmap), 1);
  }
  XSetCloseDownMode(display, RetainPermanent);
  XSync(display, False);
  return 0;
}

// FNV-1a over the picture's size, hot spot and pixels.
int CursorDigest() {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  if (image == nullptr) return 1;
  uint64_t digest = 1469598103934665603ull;
  auto add = [&](uint64_t value) {
    digest ^= value;
    digest *= 1099511628211ull;
  };
  for (uint64_t v : {uint64_t{image->width}, uint64_t{image->height}, uint64_t{image->xhot},
                     uint64_t{image->yhot}}) {
    add(v);
  }
  for (size_t i = 0; i < static_cast<size_t>(image->width) * image->height; ++i) {
    add(image->pixels[i] & 0xffffffffu);
  }
  XFree(image);
  std::printf("%016llx\n", static_cast<unsigned long long>(digest));
  return 0;
}

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  guint32 colour = 0;
  if (argc == 6 && std::strcmp(argv[1], "solid") == 0 && ParseColour(argv[5], &colour)) {
    return Solid(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), colour);
  }
  if (!gdk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  if (argc == 7 && std::strcmp(argv[1], "find") == 0 && ParseColour(argv[2], &colour)) {
    return Find(colour, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                std::atoi(argv[6]));
  }
  if (argc >= 7 && std::strcmp(argv[1], "count") == 0) {
    std::vector<guint32> colours;
    for (int i = 6; i < argc; ++i) {
      if (!ParseColour(argv[i], &colour)) break;
      colours.push_back(colour);
    }
    if (colours.size() == static_cast<size_t>(argc - 6)) {
      return Count(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                   colours);
    }
  }
  if (argc == 4 && std::strcmp(argv[1], "pixel") == 0) {
    return Pixel(std::atoi(argv[2]), std::atoi(argv[3]));
  }
  if (argc == 3 && std::strcmp(argv[1], "root") == 0 && ParseColour(argv[2], &colour)) {
    return Root(colour);
  }
  if (argc == 2 && std::strcmp(argv[1], "cursor") == 0) return CursorDigest();
  std::fprintf(
      stderr,
      "usage: %s solid FILE WIDTH HEIGHT RRGGBB | find RRGGBB X Y WIDTH HEIGHT | count X Y "
      "WIDTH HEIGHT RRGGBB... | pixel X Y | root RRGGBB | cursor\n",
      argv[0]);
  return 2;
}
