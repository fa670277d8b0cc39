// The records the native side and the pages exchange.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tovik::domain {

// One item on the shelf. `Path` is relative to the storage root; `Folder` is relative to the
// folder "storage" ("." for a file lying directly in it).
struct StoredFile {
  std::string Name;
  std::string Path;
  int64_t Size = 0;
  int64_t Width = 0;   // pixels, 0 when unknown
  int64_t Height = 0;  // pixels, 0 when unknown
  std::string Folder;
  int64_t CreatedAt = 0;  // Unix seconds
  std::string URL;        // the address an Internet Shortcut holds
  std::string ThumbnailPath;

  bool operator==(const StoredFile&) const = default;
};

struct StoredFileRename {
  std::string From;  // stored path before the rename
  StoredFile File;   // the record after it

  bool operator==(const StoredFileRename&) const = default;
};

struct StoredFilesPatch {
  std::vector<std::string> Removed;
  std::vector<StoredFileRename> Renamed;

  bool operator==(const StoredFilesPatch&) const = default;
};

// A stored file at its place in a list: `At` counts from 0 in the list it belongs to.
struct ListChange {
  int64_t At = 0;
  StoredFile File;

  bool operator==(const ListChange&) const = default;
};

// What turns one list of stored files into the next: the paths no longer listed, and each file
// new to the list or changed in it at its place in the new list, in the order of those places.
struct ListPatch {
  std::vector<std::string> Removed;
  std::vector<ListChange> Changed;

  bool operator==(const ListPatch&) const = default;
};

// A point in screen pixels.
struct Offset {
  int64_t X = 0;
  int64_t Y = 0;

  bool operator==(const Offset&) const = default;
};

// Reads {"x": number, "y": number}, rounding each to the nearest integer, halves away from zero.
// A missing key counts as 0; on failure `out` keeps its former value.
Result<void> ReadJSON(const json::Value& v, Offset& out);

// A window size in pixels.
struct Size {
  int64_t Width = 0;
  int64_t Height = 0;

  bool operator==(const Size&) const = default;
};

}  // namespace tovik::domain

template <>
struct tovik::json::Fields<tovik::domain::StoredFile> {
  using T = tovik::domain::StoredFile;
  static constexpr auto kList = std::make_tuple(
      F("name", &T::Name), F("path", &T::Path), F("size", &T::Size), F("width", &T::Width),
      F("height", &T::Height), F("folder", &T::Folder, Omit::Empty),
      F("createdAt", &T::CreatedAt, Omit::Empty), F("url", &T::URL, Omit::Empty),
      F("thumbnailPath", &T::ThumbnailPath, Omit::Empty));
};

template <>
struct tovik::json::Fields<tovik::domain::StoredFileRename> {
  using T = tovik::domain::StoredFileRename;
  static constexpr auto kList = std::make_tuple(F("from", &T::From), F("file", &T::File));
};

template <>
struct tovik::json::Fields<tovik::domain::StoredFilesPatch> {
  using T = tovik::domain::StoredFilesPatch;
  static constexpr auto kList =
      std::make_tuple(F("removed", &T::Removed), F("renamed", &T::Renamed));
};

template <>
struct tovik::json::Fields<tovik::domain::ListChange> {
  using T = tovik::domain::ListChange;
  static constexpr auto kList = std::make_tuple(F("at", &T::At), F("file", &T::File));
};

template <>
struct tovik::json::Fields<tovik::domain::ListPatch> {
  using T = tovik::domain::ListPatch;
  static constexpr auto kList =
      std::make_tuple(F("removed", &T::Removed), F("changed", &T::Changed));
};

template <>
struct tovik::json::Fields<tovik::domain::Offset> {
  using T = tovik::domain::Offset;
  static constexpr auto kList = std::make_tuple(F("x", &T::X), F("y", &T::Y));
};

template <>
struct tovik::json::Fields<tovik::domain::Size> {
  using T = tovik::domain::Size;
  static constexpr auto kList = std::make_tuple(F("width", &T::Width), F("height", &T::Height));
};
