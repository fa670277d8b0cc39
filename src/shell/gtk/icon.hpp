// The program's icon as GTK takes it: decoded from its bytes, and at the sizes that panels and
// window managers pick from, so that no panel or title bar scales one large picture down.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string_view>
#include <vector>

namespace tovik::shell::gtk {

// A new reference; null when the bytes are no image GDK reads.
GdkPixbuf* LoadIcon(std::string_view bytes);

// New references: the icon at 16, 22, 24, 32, 48, 64 and 128 px where they are below its own
// size, then at its own (at most 256 px).
std::vector<GdkPixbuf*> IconSizes(GdkPixbuf* icon);

// Every window and dialog made from now on carries the icon in these sizes; nothing when the
// bytes are no image.
void SetDefaultIcon(std::string_view bytes);

}  // namespace tovik::shell::gtk
