// The cloud providers' replies: any JSON read as each adapter's reply records either fails with
// an error named after the operation or gives records whose listed files and addresses hold
// together; nothing throws.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "clouds/addresses.hpp"
#include "clouds/drive.hpp"
#include "clouds/dropbox.hpp"
#include "clouds/onedrive.hpp"

namespace {

using tovik::clouds::readReply;

constexpr std::string_view kOp = "reading";
constexpr std::string_view kRoot = "/Tovik Cloud";
constexpr std::string_view kLoopback = "http://127.0.0.1:8080/v1.0/me/drive";

// A wrong shape names the operation; a record is had otherwise.
template <typename T>
tovik::Result<T> Read(const tovik::json::Value& value) {
  auto out = readReply<T>(kOp, value);
  if (!out && !out.error().Message().starts_with(std::string(kOp) + ": ")) std::abort();
  return out;
}

// A server-given address is judged without throwing, whatever it holds.
void Judge(const std::string& url) { (void)tovik::clouds::checkServerAddress(url, kLoopback); }

void Drive(const tovik::json::Value& value) {
  (void)Read<tovik::clouds::driveFile>(value);
  (void)Read<tovik::clouds::driveLink>(value);
  (void)Read<tovik::clouds::driveFileList>(value);
}

void OneDrive(const tovik::json::Value& value) {
  if (auto page = Read<tovik::clouds::graphChildren>(value)) Judge(page->nextLink);
  if (auto made = Read<tovik::clouds::graphUploadSession>(value)) Judge(made->uploadUrl);
  if (auto item = Read<tovik::clouds::graphDownload>(value)) Judge(item->downloadUrl);
  (void)Read<tovik::clouds::graphPermission>(value);
}

void Dropbox(const tovik::json::Value& value) {
  if (auto page = Read<tovik::clouds::dropboxPage>(value)) {
    std::vector<tovik::clouds::ListedFile> listed;
    tovik::clouds::appendListed(*page, kRoot, listed);
    size_t files = 0;
    for (const auto& entry : page->entries) {
      if (entry.tag == "file" && entry.path_display.size() > kRoot.size() + 1) ++files;
    }
    if (listed.size() != files) std::abort();
    // Each file is what its path holds past the root, split at its last slash.
    size_t i = 0;
    for (const auto& entry : page->entries) {
      if (entry.tag != "file" || entry.path_display.size() <= kRoot.size() + 1) continue;
      const auto& file = listed[i++];
      const std::string rest = entry.path_display.substr(kRoot.size() + 1);
      if (file.Filename.find('/') != std::string::npos) std::abort();
      if (rest != (file.Folder.empty() && rest == file.Filename
                       ? file.Filename
                       : file.Folder + "/" + file.Filename)) {
        std::abort();
      }
    }
  }
  (void)Read<tovik::clouds::dropboxUploadSession>(value);
  (void)Read<tovik::clouds::dropboxLink>(value);
  (void)Read<tovik::clouds::dropboxLinks>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = tovik::json::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  Drive(*value);
  OneDrive(*value);
  Dropbox(*value);
  return 0;
}
