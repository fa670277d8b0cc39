// A GInputStream over part of an open file; reads go through pread, so the stream may be read
// from WebKit's own threads.
#include <unistd.h>

#include <cerrno>

#include "shell/gtk/internal.hpp"

namespace {

// GObject allocates this as raw memory and runs no C++ constructor or destructor, so the shared
// pointer sits behind a plain one, made in NewRangeStream and deleted in RangeFinalize. `parent`
// has to come first for the casts between the types to hold.
struct TovikRangeStream {
  GInputStream parent;
  std::shared_ptr<tovik::UniqueFd>* file;
  uint64_t offset;
  uint64_t left;
};

struct TovikRangeStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(TovikRangeStream, tovik_range_stream, G_TYPE_INPUT_STREAM)

gssize RangeRead(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  auto* self = reinterpret_cast<TovikRangeStream*>(stream);
  // Never reads past the range: with 10 bytes left and room for 4096 it asks for 10, and the next
  // call returns 0, which GIO takes as the end.
  gsize want = static_cast<gsize>(std::min<uint64_t>(count, self->left));
  if (want == 0) return 0;
  for (;;) {
    // The offset is the stream's own, so streams over the same descriptor do not move each other's
    // position.
    ssize_t n = pread((*self->file)->Get(), buffer, want, static_cast<off_t>(self->offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept at once, as the calls below may change errno.
      int err = errno;
      g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(err), g_strerror(err));
      return -1;
    }
    self->offset += static_cast<uint64_t>(n);
    self->left -= static_cast<uint64_t>(n);
    return n;
  }
}

void RangeFinalize(GObject* object) {
  delete reinterpret_cast<TovikRangeStream*>(object)->file;
  G_OBJECT_CLASS(tovik_range_stream_parent_class)->finalize(object);
}

void tovik_range_stream_class_init(TovikRangeStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = RangeFinalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = RangeRead;
}

void tovik_range_stream_init(TovikRangeStream* self) {
  self->file = nullptr;
  self->offset = 0;
  self->left = 0;
}

}  // namespace

namespace tovik::shell::gtk {

GInputStream* NewRangeStream(const http::FileRange& range) {
  auto* stream =
      reinterpret_cast<TovikRangeStream*>(g_object_new(tovik_range_stream_get_type(), nullptr));
  // This copy shares ownership of the descriptor, which stays open until the stream is finalized,
  // even if the caller drops its range.
  stream->file = new std::shared_ptr<UniqueFd>(range.file);
  stream->offset = range.offset;
  stream->left = range.length;
  return G_INPUT_STREAM(stream);
}

}  // namespace tovik::shell::gtk
