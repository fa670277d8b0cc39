/*
 * Keeps programs in the user's XDG autostart folder as desktop entry files. ExecLine turns an
 * argument list into an Exec value, SetRunAtLogin writes that value to a file or removes the file,
 * and RunAtLoginEntries reads the folder back into a map from name to Exec value. The value passes
 * through two layers of escaping: ExecLine quotes for the launcher, and EscapeValue then escapes
 * for the key file. Reading undoes only the second layer, so a command comes back just as it was
 * passed in. Nothing is cached; the folder is found again from the environment on each call.
 */
#include "platform/autostart.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/atomic_write.hpp"
#include "base/files.hpp"

namespace tovik::platform {
namespace {

constexpr std::string_view kSuffix = ".desktop";

// A relative or empty XDG_CONFIG_HOME counts as unset, as the XDG rules ask, and the folder under
// HOME is used: HOME=/home/u gives /home/u/.config/autostart.
Result<std::string> AutostartDir(const Getenv& env) {
  if (auto value = env("XDG_CONFIG_HOME"); value && !value->empty() && value->front() == '/') {
    return *value + "/autostart";
  }
  auto home = env("HOME");
  if (!home || home->empty()) return Fail(Error("neither $XDG_CONFIG_HOME nor $HOME are defined"));
  return JoinPath(*home, ".config/autostart");
}

// A string value of a desktop entry: backslashes and line ends escaped.
std::string EscapeValue(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string ExecLine(const std::vector<std::string>& argv) {
  std::vector<std::string> run = argv;
  // GLib looks the program up by its path before it turns "%%" back into "%", and refuses an
  // entry whose program it can't find: such a program is started by the shell instead.
  if (!run.empty() && run.front().find('%') != std::string::npos) {
    // The shell gets the program as $0 and the rest as "$@", so exec runs it with its arguments
    // unchanged. The path is now an ordinary argument, where "%%" does turn back into "%".
    run.insert(run.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\""});
  }
  std::string line;
  for (const std::string& arg : run) {
    if (!line.empty()) line.push_back(' ');
    // Quotes go around each argument, needed or not, so spaces and empty arguments survive: {"a
    // b", ""} gives "a b" "".
    line.push_back('"');
    for (char c : arg) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') line.push_back('\\');
      // A lone "%" would start a field code that the launcher expands.
      if (c == '%') line.push_back('%');
      line.push_back(c);
    }
    line.push_back('"');
  }
  return line;
}

Result<void> SetRunAtLogin(const std::string& name, const std::string& command, bool enabled,
                           const Getenv& env) {
  // The name becomes a file name, so it must stay inside the folder. Refusing a leading dot also
  // rules out "..", and a NUL would cut the path short in unlink.
  if (name.empty() || name.front() == '.' || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return Fail(Errorf("platform: {} can't name an autostart entry", Quote(name)));
  }
  auto dir = AutostartDir(env);
  if (!dir) return Fail(Errorf("opening autostart folder: {}", dir.error()));
  std::string path = *dir + "/" + name + std::string(kSuffix);
  if (!enabled) {
    // ENOENT means the entry is already gone, which is the state asked for.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return Fail(Errorf("removing autostart entry: {}", ErrnoError("unlink", path, errno)));
    }
    return {};
  }
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return Fail(Errorf("opening autostart folder: {}: {}", *dir, ec.message()));
  // The command is escaped a second time here: a backslash in a path is two after ExecLine and
  // four in the file.
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + EscapeValue(name) +
                      "\nExec=" + EscapeValue(command) +
                      "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  if (auto r = WriteFileAtomic(path, entry); !r) {
    return Fail(Errorf("writing autostart entry: {}", r.error()));
  }
  return {};
}

Result<std::map<std::string, std::string>> RunAtLoginEntries(const Getenv& env) {
  std::map<std::string, std::string> entries;
  auto dir = AutostartDir(env);
  if (!dir) return Fail(Errorf("opening autostart folder: {}", dir.error()));
  std::error_code ec;
  std::filesystem::directory_iterator it(*dir, ec);
  // No folder means nothing was ever set to start, so the map is empty rather than an error.
  if (ec == std::errc::no_such_file_or_directory) return entries;
  if (ec) return Fail(Errorf("listing autostart entries: {}: {}", *dir, ec.message()));
  for (const auto& file : it) {
    std::string base = file.path().filename();
    // The size check leaves out a file called just ".desktop", which would give an empty name.
    if (!base.ends_with(kSuffix) || base.size() == kSuffix.size()) continue;
    GKeyFile* keys = g_key_file_new();
    // A file that doesn't parse is skipped without failing the listing. A missing Hidden key reads
    // as false, so such an entry is kept.
    if (g_key_file_load_from_file(keys, file.path().c_str(), G_KEY_FILE_NONE, nullptr) &&
        !g_key_file_get_boolean(keys, "Desktop Entry", "Hidden", nullptr)) {
      // This undoes EscapeValue but not ExecLine's quoting, so the result can be compared with a
      // fresh ExecLine string.
      if (gchar* exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr)) {
        entries[base.substr(0, base.size() - kSuffix.size())] = exec;
        g_free(exec);
      }
    }
    g_key_file_free(keys);
  }
  return entries;
}

}  // namespace tovik::platform
