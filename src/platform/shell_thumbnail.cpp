/*
 * Makes a thumbnail by running the external thumbnailer installed for a file's type.
 * ShellThumbnail asks GIO for the MIME type, FindThumbnailer searches the .thumbnailer key files
 * for a matching Exec line, and ThumbnailerCommand turns that line into an argument list. The
 * child process writes its image into a temporary folder made for this one call, from where it is
 * read and decoded. GLib hands out plain pointers here, so each lookup copies its result into a
 * std::string before freeing them.
 */
#include <gio/gio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "base/files.hpp"
#include "base/xdg.hpp"
#include "platform/child.hpp"
#include "platform/thumbnails.hpp"

namespace tovik::platform {
namespace {

// Passed to GLib through data(), so it must stay a NUL-terminated literal.
constexpr std::string_view kGroup = "Thumbnailer Entry";

// The user's own folder comes before the system ones, and FindThumbnailer takes the first match,
// so a user's entry overrides a system one.
std::vector<std::string> DefaultDirs() {
  std::vector<std::string> dirs;
  if (auto home = DataHome(ProcessEnv)) dirs.push_back(*home + "/thumbnailers");
  std::string system = ProcessEnv("XDG_DATA_DIRS").value_or("");
  if (system.empty()) system = "/usr/local/share:/usr/share";
  size_t start = 0;
  while (start <= system.size()) {
    size_t end = std::min(system.find(':', start), system.size());
    std::string dir = system.substr(start, end - start);
    // Empty and relative entries are skipped: "/a::b:/c" gives only /a/thumbnailers and
    // /c/thumbnailers.
    if (!dir.empty() && dir.front() == '/') dirs.push_back(dir + "/thumbnailers");
    start = end + 1;
  }
  return dirs;
}

// Gives nullopt when the file cannot be queried, for example because it does not exist.
std::optional<std::string> MimeType(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                      G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  g_object_unref(file);
  if (info == nullptr) return std::nullopt;
  std::optional<std::string> mime;
  if (const char* type = g_file_info_get_content_type(info)) {
    if (gchar* m = g_content_type_get_mime_type(type)) {
      mime = m;
      g_free(m);
    }
  }
  g_object_unref(info);
  return mime;
}

// The Exec line of the first thumbnailer (in folder order, then by name) for the type whose
// program is there.
std::optional<std::string> FindThumbnailer(const std::vector<std::string>& dirs,
                                           const std::string& mime) {
  for (const std::string& dir : dirs) {
    std::vector<std::string> files;
    std::error_code ec;
    // With ec, a folder that cannot be opened yields no entries instead of throwing, so the search
    // goes on to the next one.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
      if (entry.path().extension() == ".thumbnailer") files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting makes the choice the same on each run.
    std::sort(files.begin(), files.end());
    for (const std::string& name : files) {
      GKeyFile* keys = g_key_file_new();
      std::optional<std::string> exec;
      if (g_key_file_load_from_file(keys, name.c_str(), G_KEY_FILE_NONE, nullptr)) {
        gsize n = 0;
        gchar** types = g_key_file_get_string_list(keys, kGroup.data(), "MimeType", &n, nullptr);
        bool matches = false;
        for (gsize i = 0; i < n; ++i) matches = matches || mime == types[i];
        g_strfreev(types);
        gchar* try_exec = g_key_file_get_string(keys, kGroup.data(), "TryExec", nullptr);
        // TryExec is optional: only an entry that names a program which cannot be found is ruled
        // out.
        if (try_exec != nullptr) {
          gchar* found = g_find_program_in_path(try_exec);
          matches = matches && found != nullptr;
          g_free(found);
          g_free(try_exec);
        }
        gchar* line = g_key_file_get_string(keys, kGroup.data(), "Exec", nullptr);
        if (matches && line != nullptr) exec = line;
        g_free(line);
      }
      g_key_file_free(keys);
      if (exec) return exec;
    }
  }
  return std::nullopt;
}

}  // namespace

// The line is split into arguments before the fields are filled in, and no shell runs, so a path
// with spaces stays one argument. With size 128, "thumb -s %s %i" and "/a b.mp4" become "thumb",
// "-s", "128" and "/a b.mp4".
Result<std::vector<std::string>> ThumbnailerCommand(const std::string& exec,
                                                    const std::string& input,
                                                    const std::string& output, int size) {
  gint argc = 0;
  gchar** argv = nullptr;
  GError* err = nullptr;
  if (!g_shell_parse_argv(exec.c_str(), &argc, &argv, &err)) {
    Error e =
        Errorf("platform: thumbnailer command {}: {}", Quote(exec), std::string_view(err->message));
    g_error_free(err);
    return Fail(e);
  }
  gchar* uri = g_filename_to_uri(input.c_str(), nullptr, nullptr);
  // GLib makes no URI from a relative path; %u then expands to nothing.
  std::string input_uri = uri != nullptr ? uri : "";
  g_free(uri);
  std::vector<std::string> command;
  for (gint i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string out;
    for (size_t j = 0; j < arg.size(); ++j) {
      // A "%" at the very end of an argument has no field letter and is kept as it is.
      if (arg[j] != '%' || j + 1 == arg.size()) {
        out.push_back(arg[j]);
        continue;
      }
      // Steps past the letter, so "%%i" gives a literal "%i", and inserted text is not scanned for
      // fields again.
      switch (arg[++j]) {
        case 'i':
          out += input;
          break;
        case 'u':
          out += input_uri;
          break;
        case 'o':
          out += output;
          break;
        case 's':
          out += std::to_string(size);
          break;
        case '%':
          out.push_back('%');
          break;
        default:
          break;  // unknown field codes are dropped
      }
    }
    command.push_back(std::move(out));
  }
  g_strfreev(argv);
  // ShellThumbnail reads the first element, so success has to mean at least one argument.
  if (command.empty())
    return Fail(Errorf("platform: thumbnailer command {} is empty", Quote(exec)));
  return command;
}

// Failures that mean "no thumbnail for this file" carry ErrNoShellThumbnail; failures to create
// the folder, parse the command or run the child are passed on without that mark being added.
Result<imaging::Image> ShellThumbnail(const Context& ctx, const std::string& path, int size,
                                      const RendererOptions& options) {
  auto mime = MimeType(path);
  if (!mime) return Fail(Errorf("{}: {} has no known type", ErrNoShellThumbnail, Quote(path)));
  auto exec = FindThumbnailer(
      options.thumbnailer_dirs.empty() ? DefaultDirs() : options.thumbnailer_dirs, *mime);
  if (!exec) return Fail(Errorf("{}: no thumbnailer for {}", ErrNoShellThumbnail, *mime));

  std::string tmpl = (std::filesystem::temp_directory_path() / "tovik-thumb-XXXXXX").string();
  // mkdtemp replaces the X's in place, so tmpl holds the real folder name from here on.
  if (::mkdtemp(tmpl.data()) == nullptr) return Fail(ErrnoError("mkdtemp", tmpl, errno));
  std::string output = tmpl + "/thumbnail.png";
  // Removes the folder on every return below. The error_code overload keeps a failed removal from
  // throwing out of the destructor.
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } cleanup{tmpl};

  auto command = ThumbnailerCommand(*exec, path, output, size);
  if (!command) return Fail(command.error());
  auto run = RunChild(ctx.WithTimeout(options.limit), *command, kMaxRenderedBytes);
  if (!run) return Fail(run.error());
  if (run->exit_code != 0) {
    return Fail(Errorf("{}: thumbnailer {} exit status {}", ErrNoShellThumbnail,
                       Quote((*command)[0]), run->exit_code));
  }
  // An exit status of 0 does not prove that a file was written, so a failed read also counts as no
  // thumbnail.
  auto bytes = ReadFile(output);
  if (!bytes) return Fail(Errorf("{}: {}", ErrNoShellThumbnail, bytes.error()));
  imaging::Decoded decoded = imaging::Decode(*bytes);
  if (!decoded.image) {
    return Fail(Errorf("{}: thumbnail: {}", ErrNoShellThumbnail, decoded.image.error()));
  }
  return std::move(*decoded.image);
}

}  // namespace tovik::platform
