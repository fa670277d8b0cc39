#include "archive/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "base/files.hpp"
#include "base/unicode.hpp"

namespace tovik::archive {
namespace {

// Splits a name into stem and extension at its last dot, unless that dot is the first character.
std::pair<std::string_view, std::string_view> SplitExt(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

// A file's base name as an entry name: a backslash becomes "_", since Windows extractors take it
// for a separator (so "..\\x" would climb out of the extraction folder).
std::string entryBase(const std::string& path) {
  std::string base = BaseName(path);
  std::ranges::replace(base, '\\', '_');
  return base;
}

// libarchive's zip writer flags a non-ASCII name as UTF-8 exactly when the calling thread's
// character set is UTF-8, so each header is written under the character set its name needs.
class HeaderLocale {
 public:
  explicit HeaderLocale(bool utf8) {
    static const locale_t kUTF8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    static const locale_t kPlain = ::newlocale(LC_CTYPE_MASK, "C", nullptr);
    locale_t want = utf8 ? kUTF8 : kPlain;
    if (want != nullptr) old_ = ::uselocale(want);
  }
  ~HeaderLocale() {
    if (old_ != nullptr) ::uselocale(old_);
  }
  HeaderLocale(const HeaderLocale&) = delete;
  HeaderLocale& operator=(const HeaderLocale&) = delete;

 private:
  locale_t old_ = nullptr;
};

constexpr size_t kChunk = 256 * 1024;

// The writer behind libarchive's output callback; keeps the writer's own error so it reaches
// the caller wrapped rather than flattened to text.
struct Sink {
  const Writer* writer;
  std::optional<Error> err;
  bool discard = false;
};

la_ssize_t WriteOut(struct ::archive*, void* data, const void* buf, size_t size) {
  auto* sink = static_cast<Sink*>(data);
  if (sink->discard) return static_cast<la_ssize_t>(size);
  if (auto r = (*sink->writer)(std::string_view(static_cast<const char*>(buf), size)); !r) {
    sink->err = r.error();
    return -1;
  }
  return static_cast<la_ssize_t>(size);
}

class ZipWriter {
 public:
  explicit ZipWriter(const Writer& writer) : a_(archive_write_new()), sink_{&writer, {}} {}
  ~ZipWriter() {
    // Freeing closes the archive; an unfinished one must not get its central directory written.
    // (archive_write_fail would skip the close but leaks the output buffer in libarchive 3.6.)
    if (!finished_) sink_.discard = true;
    archive_write_free(a_);
  }
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  Result<void> Open() {
    if (archive_write_set_format_zip(a_) != ARCHIVE_OK ||
        archive_write_zip_set_compression_deflate(a_) != ARCHIVE_OK ||
        archive_write_set_bytes_per_block(a_, kChunk) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(a_, 1) != ARCHIVE_OK ||
        archive_write_open2(a_, &sink_, nullptr, WriteOut, nullptr, nullptr) != ARCHIVE_OK) {
      return Fail(LastError());
    }
    return {};
  }

  // Adds one file under `name`; gives the number of bytes copied.
  Result<int64_t> Add(const Context& ctx, const Input& input, const std::string& name,
                      std::vector<char>& buf) {
    const std::string& path = input.name;
    auto fd = input.open();
    if (!fd) return Fail(Errorf("opening file to zip: {}", fd.error()));
    struct stat st;
    if (::fstat(fd->Get(), &st) != 0) {
      return Fail(Errorf("reading file to zip: {}", ErrnoError("stat", path, errno)));
    }
    // Only regular files have content to zip.
    if (!S_ISREG(st.st_mode)) {
      return Fail(Errorf("reading file to zip: {} is not a regular file", path));
    }
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        archive_entry_free);
    if (!entry) return Fail(Errorf("zip header for {}: {}", name, Error("out of memory")));
    archive_entry_copy_stat(entry.get(), &st);
    // The name's bytes go in unconverted; only a UTF-8 one is flagged as such (readers that
    // honour the flag refuse the whole archive over one name that isn't).
    archive_entry_copy_pathname(entry.get(), name.c_str());
    int written;
    {
      HeaderLocale charset(ValidUTF8(name));
      written = archive_write_header(a_, entry.get());
    }
    if (written != ARCHIVE_OK) return Fail(Errorf("adding {}: {}", name, LastError()));
    int64_t copied = 0;
    for (;;) {
      if (auto err = ctx.Err()) return Fail(*err);
      ssize_t n = ::read(fd->Get(), buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(Errorf("zipping {}: {}", name, ErrnoError("read", path, errno)));
      if (n == 0) break;
      if (archive_write_data(a_, buf.data(), static_cast<size_t>(n)) < 0) {
        return Fail(Errorf("zipping {}: {}", name, LastError()));
      }
      copied += n;
    }
    if (archive_write_finish_entry(a_) != ARCHIVE_OK) {
      return Fail(Errorf("zipping {}: {}", name, LastError()));
    }
    return copied;
  }

  Result<void> Finish() {
    finished_ = true;
    if (archive_write_close(a_) != ARCHIVE_OK)
      return Fail(Errorf("finishing zip: {}", LastError()));
    return {};
  }

 private:
  Error LastError() const {
    if (sink_.err) return *sink_.err;
    const char* text = archive_error_string(a_);
    return Error(text ? text : "zip library failed");
  }

  struct ::archive* a_;
  Sink sink_;
  bool finished_ = false;
};

}  // namespace

std::string ZipName(const std::vector<std::string>& names, const std::string& folder_name) {
  if (!folder_name.empty()) return folder_name + ".zip";
  if (names.size() == 1) {
    auto stem = SplitExt(names[0]).first;
    if (!stem.empty()) return std::string(stem) + ".zip";
  }
  return "Archive.zip";
}

std::string CompressedName(const std::string& name) {
  return std::string(SplitExt(name).first) + " (compressed).pdf";
}

std::string entryName(const std::string& base, std::map<std::string, int>& counts) {
  int n = counts[base]++;
  if (n == 0) return base;
  auto [stem, ext] = SplitExt(base);
  return fmt::format("{} ({}){}", stem, n, ext);
}

std::vector<Input> FilesAt(const std::vector<std::string>& paths) {
  std::vector<Input> inputs;
  for (const auto& path : paths) {
    // Non-blocking, so a FIFO cannot stall the zip.
    inputs.push_back({path, [path] { return OpenFile(path, O_RDONLY | O_NONBLOCK); }});
  }
  return inputs;
}

Result<void> Write(const Context& ctx, const Writer& writer, const std::vector<Input>& inputs,
                   const FileDone& on_file) {
  if (inputs.empty()) return Fail(ErrNoFiles);
  ZipWriter zip(writer);
  if (auto r = zip.Open(); !r) return r;

  // A generated name must not take the name of another input file either.
  std::set<std::string> bases;
  for (const auto& input : inputs) bases.insert(entryBase(input.name));
  std::set<std::string> used;
  std::map<std::string, int> counts;
  std::vector<char> buf(kChunk);
  for (const auto& input : inputs) {
    if (auto err = ctx.Err()) return Fail(*err);
    std::string base = entryBase(input.name);
    std::string name = entryName(base, counts);
    while (used.contains(name) || (name != base && bases.contains(name))) {
      name = entryName(base, counts);
    }
    used.insert(name);
    auto copied = zip.Add(ctx, input, name, buf);
    if (!copied) return Fail(copied.error());
    if (on_file) on_file(*copied);
  }
  return zip.Finish();
}

}  // namespace tovik::archive
