/*
 * Decodes the program's icon from its bytes and gives GTK a list of scaled copies as the default
 * for its windows. Bytes that decode to no picture leave the default as it was. GTK takes
 * references of its own, so those made here are dropped once the list is set.
 */
#include "shell/gtk/icon.hpp"

#include <gtk/gtk.h>

#include <algorithm>

namespace tovik::shell::gtk {
namespace {

// Must stay ascending: IconSizes stops at the first side that is not below the icon's own.
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128};
constexpr int kLargest = 256;

// Fits the longer side to `side`: 300 x 150 at 64 gives 64 x 32. A very flat picture, 1000 x 5 at
// 16, would round to height 0, so 1 is the least.
GdkPixbuf* Scaled(GdkPixbuf* pixbuf, int side) {
  int width = gdk_pixbuf_get_width(pixbuf);
  int height = gdk_pixbuf_get_height(pixbuf);
  int longest = std::max(width, height);
  return gdk_pixbuf_scale_simple(pixbuf, std::max(1, width * side / longest),
                                 std::max(1, height * side / longest), GDK_INTERP_BILINEAR);
}

}  // namespace

GdkPixbuf* LoadIcon(std::string_view bytes) {
  if (bytes.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    // The loader owns its pixbuf; this reference keeps the picture once the loader goes.
    pixbuf = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
  } else {
    // A loader has to be closed before its last reference goes, even when the write failed;
    // closing it twice does no harm.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

std::vector<GdkPixbuf*> IconSizes(GdkPixbuf* icon) {
  std::vector<GdkPixbuf*> sizes;
  int longest = std::max(gdk_pixbuf_get_width(icon), gdk_pixbuf_get_height(icon));
  for (int side : kSizes) {
    if (side >= longest) break;
    sizes.push_back(Scaled(icon, side));
  }
  // A 48 px icon gives 16, 22, 24, 32 and itself.
  sizes.push_back(longest > kLargest ? Scaled(icon, kLargest) : GDK_PIXBUF(g_object_ref(icon)));
  return sizes;
}

void SetDefaultIcon(std::string_view bytes) {
  GdkPixbuf* icon = LoadIcon(bytes);
  if (icon == nullptr) return;
  GList* sizes = nullptr;
  for (GdkPixbuf* size : IconSizes(icon)) sizes = g_list_append(sizes, size);
  gtk_window_set_default_icon_list(sizes);
  g_list_free_full(sizes, g_object_unref);
  g_object_unref(icon);
}

}  // namespace tovik::shell::gtk
