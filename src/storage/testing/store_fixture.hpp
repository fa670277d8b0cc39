// Test helpers for the store: a temporary storage root and recording fakes of its hooks.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/atomic_write.hpp"
#include "base/files.hpp"
#include "base/testing/temp_dir.hpp"
#include "imaging/imaging.hpp"
#include "storage/store.hpp"

namespace tovik::storage::testing {

namespace fs = std::filesystem;

// Every path registered, and whether something was already there at that moment.
class RecordingIgnorer : public ChangeIgnorer {
 public:
  // The lstat runs at the moment of the call, so a test can tell whether a path was registered
  // before or after it was made. A dangling link counts as existing.
  void IgnoreChanges(const std::string& path) override {
    struct stat st {};
    std::lock_guard lock(mu_);
    calls_.push_back({path, ::lstat(path.c_str(), &st) == 0});
  }
  struct Call {
    std::string path;
    bool existed;
  };
  // Gives a copy made under the lock, so a test can walk it while other threads still register
  // paths.
  std::vector<Call> Calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::vector<std::string> Paths() const {
    std::vector<std::string> out;
    for (const Call& c : Calls()) out.push_back(c.path);
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Call> calls_;
};

// Keeps the calls of all three hooks as text in one list, so tests can compare their order too.
// Forget on "/r/a.png" while the file is there is recorded as "forget /r/a.png (exists)".
class RecordingThumbnails : public storage::Thumbnails {
 public:
  void Forget(const std::string& abs) override { Record("forget " + abs + Exists(abs)); }
  void ForgetRelative(const std::string& path) override { Record("forget-relative " + path); }
  void Move(const std::string& from, const std::string& to) override {
    Record("move " + from + " " + to + Exists(to));
  }
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  // Follows links, unlike the lstat in RecordingIgnorer: a dangling link reads as " (gone)".
  static std::string Exists(const std::string& path) {
    return fs::exists(path) ? " (exists)" : " (gone)";
  }
  void Record(std::string call) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

// A fresh storage root with a store over it.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    MakeStore({});
  }

  // Replaces any Root, Changes and Thumbnails in `opts` and keeps its other options. The recorders
  // outlive the store, so calls add up when a test makes a second one.
  void MakeStore(Options opts) {
    // Reads root_ at each call, so a test that assigns root_ points the existing store at the new
    // root.
    opts.Root = [this] { return root_; };
    opts.Changes = ignorer_;
    opts.Thumbnails = thumbs_;
    store_ = std::make_unique<Store>(std::move(opts));
  }

  std::string Abs(const std::string& rel) const { return root_ + "/" + rel; }
  void Write(const std::string& rel, std::string_view data) const {
    fs::create_directories(fs::path(Abs(rel)).parent_path());
    // A failed ASSERT_TRUE leaves only this helper; the calling test runs on.
    ASSERT_TRUE(WriteFileAtomic(Abs(rel), data, {.flush = false}));
  }
  std::string Read(const std::string& rel) const {
    auto data = ReadFile(Abs(rel));
    // Any read error gives this text, not just a missing file.
    return data ? *data : "<missing>";
  }
  // The names in a folder below the root, hidden ones included, sorted.
  std::vector<std::string> Names(const std::string& rel) const {
    std::vector<std::string> names;
    // directory_iterator would throw on a missing folder; here it counts as empty.
    if (!fs::exists(Abs(rel))) return names;
    for (const auto& e : fs::directory_iterator(Abs(rel))) names.push_back(e.path().filename());
    std::ranges::sort(names);
    return names;
  }

  // Declared before store_, so it is destroyed after the store that works in it.
  test::TempDir temp_{"store"};

  std::string root_;
  std::shared_ptr<RecordingIgnorer> ignorer_ = std::make_shared<RecordingIgnorer>();
  std::shared_ptr<RecordingThumbnails> thumbs_ = std::make_shared<RecordingThumbnails>();
  std::unique_ptr<Store> store_;
};

// A small opaque PNG.
inline std::string PNG(int width, int height) {
  imaging::Image image = imaging::Image::Make(width, height);
  std::fill(image.pix.begin(), image.pix.end(), 0xff);
  return *imaging::EncodePNG(image);
}

// A 24-bit bottom-up BMP of width × height grey pixels.
inline std::string BMP(int width, int height) {
  // Appends the low `bytes` bytes of `v`, lowest first: 54 in 4 bytes becomes 36 00 00 00 in hex.
  auto le = [](std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  // BMP rows are padded to a multiple of 4 bytes: width 5 needs 15, and (15 + 3) & ~3 gives 16.
  uint32_t row = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  uint32_t pixels = row * static_cast<uint32_t>(height);
  std::string out = "BM";
  // The file size: a 14-byte file header, a 40-byte info header and the pixels. For 3 × 2 a row is
  // 12 bytes, the pixels 24 and the file 78.
  le(out, 54 + pixels, 4);
  le(out, 0, 4);
  le(out, 54, 4);
  le(out, 40, 4);
  le(out, static_cast<uint32_t>(width), 4);
  // A positive height is what marks the rows as bottom-up.
  le(out, static_cast<uint32_t>(height), 4);
  le(out, 1, 2);
  le(out, 24, 2);
  le(out, 0, 4);
  le(out, pixels, 4);
  le(out, 2835, 4);
  le(out, 2835, 4);
  le(out, 0, 4);
  le(out, 0, 4);
  out.append(pixels, '\x80');
  return out;
}

}  // namespace tovik::storage::testing
