/*
 * Turns an error into one sentence for display. UserSentence tries the table of known kinds from
 * top to bottom and returns the text of the first that the error is or wraps. When none matches,
 * it follows the causes down to the innermost one, tidies that message and puts the action in
 * front. Table order therefore decides the result whenever an error wraps several kinds.
 */
#include "service/user_texts.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "base/files.hpp"
#include "clouds/manager.hpp"
#include "storage/store.hpp"

namespace tovik::service {
namespace {

// Holds a reference and a view, so both the sentinel and the text must live as long as the table;
// sentinels at namespace scope and string literals do.
struct sentence {
  const Error& kind;
  std::string_view text;
};

// The most specific kinds first: a refusal of a shelf folder also wraps what the file system said.
const std::array kSentences = {
    sentence{ErrFolderNotAdded, "Only files can be added to the shelf, not folders."},
    sentence{storage::ErrTargetInOwnFolders,
             "That folder belongs to Tovik. To move files between shelf folders, drag them onto a "
             "folder in the Folders view."},
    sentence{storage::ErrSameFile, "The file is already there."},
    sentence{storage::ErrBadLocation,
             "That folder can't hold the shelf's files. Choose a folder of your own."},
    sentence{storage::ErrLocationOverlaps,
             "The new location is inside the current storage folder or holds it. Choose a folder "
             "apart from it."},
    sentence{storage::ErrLocationHoldsStorage,
             "That folder already holds a folder named \"storage\" that Tovik didn't make. Choose "
             "another folder."},
    sentence{storage::ErrInvalidName, "That name can't be used for a file."},
    sentence{storage::ErrNoFreeName, "There's no free name left for the file in that folder."},
    sentence{storage::ErrFolderNotFound, "That shelf folder no longer exists."},
    sentence{clouds::ErrStorageMoving,
             "The storage folder is moving. Try again once the move is done."},
    sentence{ErrNoSpace, "There isn't enough space left on the disk."},
    sentence{ErrPermission, "Tovik isn't allowed to change that file or folder."},
    sentence{ErrBusy, "The file is in use by another program. Try again in a moment."},
    sentence{ErrFileTooLarge, "The file is too large."},
    sentence{ErrExist, "A file of that name is already there."},
    sentence{ErrNotExist, "The file is no longer there."},
};

// The component names our errors start with, which mean nothing to a reader.
constexpr std::array<std::string_view, 14> kComponents = {
    "storage: ", "clouds: ", "imaging: ",  "archive: ", "pdfops: ", "editor: ",      "platform: ",
    "update: ",  "thumbs: ", "settings: ", "service: ", "shell: ",  "http client: ", "migrate: "};

// Follows only the first cause at each level, so for an error wrapping two others the second is
// not looked at. The result refers into err and is valid only while err lives.
const Error& innermost(const Error& err) {
  const Error* at = &err;
  while (!at->Causes().empty()) at = &at->Causes().front();
  return *at;
}

// Drops at most one leading component name and ends the text with a full stop unless it has one.
// "storage: the disk went away" becomes "the disk went away.", while "odd." stays as it is. An
// empty text becomes a lone full stop.
std::string readable(std::string_view text) {
  for (std::string_view component : kComponents) {
    if (text.starts_with(component)) {
      text.remove_prefix(component.size());
      break;
    }
  }
  std::string out(text);
  if (out.empty() || out.back() != '.') out += '.';
  return out;
}

}  // namespace

std::string UserSentence(const Error& err, std::string_view action) {
  for (const sentence& s : kSentences) {
    if (Is(err, s.kind)) return std::string(s.text);
  }
  // With the action "Moving" and an innermost message "storage: the disk went away", this gives
  // "Moving didn't work: the disk went away."
  return fmt::format("{} didn't work: {}", action, readable(innermost(err).Message()));
}

}  // namespace tovik::service
