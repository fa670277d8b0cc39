// File store figures, printed side by side with their targets:
//  - importing one 1 GiB file, against `cp` of the same file on the same file system in the
//    same run (target: at most 1.1 times cp's time);
//  - a warm List of 10,000 files in 100 folders, against a minimal parallel readdir + statx walk
//    of the same tree with as many threads, in the same run (target: at most 1.2 times the walk);
//  - a cold List of the same shelf, every file an image whose header is read (our figure).
// Each figure is the median of several runs. Usage: storage_bench [work folder] (default /tmp).
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_write.hpp"
#include "base/cores.hpp"
#include "base/files.hpp"
#include "imaging/imaging.hpp"
#include "storage/store.hpp"

extern char** environ;

namespace tovik {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::ranges::sort(v);
  return v[v.size() / 2];
}

double Seconds(const std::function<void()>& run) {
  auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Die(const std::string& what) {
  std::fprintf(stderr, "storage_bench: %s\n", what.c_str());
  std::exit(1);
}

void Copy(const std::string& from, const std::string& to) {
  const char* argv[] = {"cp", from.c_str(), to.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    Die("cannot run cp");
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Die("cp failed");
  }
}

void ImportAgainstCp(const std::string& work) {
  const std::string source = work + "/source.bin";
  {
    auto fd = CreateExclusive(source, 0644);
    if (!fd) Die(fd.error().Message());
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 % 251);
    for (int i = 0; i < 1024; ++i) {
      block[0] = static_cast<char>(i);
      if (!WriteAll(fd->Get(), block, source)) Die("writing the source");
    }
  }
  storage::Store store({.Root = [work] { return work + "/root"; }});
  std::vector<double> ours, cps;
  for (int run = 0; run < 5; ++run) {
    std::string copy = work + "/copy.bin";
    cps.push_back(Seconds([&] { Copy(source, copy); }));
    fs::remove(copy);
    Result<domain::StoredFile> file = Fail(Error("not run"));
    ours.push_back(
        Seconds([&] { file = store.Import(Context::Background(), source, "", nullptr); }));
    if (!file) Die(file.error().Message());
    fs::remove(work + "/root/" + file->Path);
  }
  fs::remove(source);
  double a = Median(ours), b = Median(cps);
  std::printf("import 1 GiB: tovik %.3f s, cp %.3f s, ratio %.2f (target <= 1.10)\n", a, b, a / b);
}

// The reference: threads that take folders from one queue, read each with readdir and statx
// every entry, adding the folders they find. The threads are started once, outside the timing.
class ReferenceWalk {
 public:
  explicit ReferenceWalk(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~ReferenceWalk() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }

  // Gives the number of regular files found.
  size_t Walk(const std::string& top) {
    std::unique_lock lock(mu_);
    files_ = 0;
    queue_.push_back(top);
    cv_.notify_all();
    done_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
    return files_;
  }

 private:
  void Work() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      std::string dir = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
      lock.unlock();
      std::vector<std::string> subs;
      size_t files = 0;
      if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
          if (e->d_name[0] == '.') continue;
          struct statx sx {};
          if (statx(dirfd(d), e->d_name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                    &sx) != 0) {
            continue;
          }
          if (S_ISDIR(sx.stx_mode)) {
            subs.push_back(dir + "/" + e->d_name);
          } else if (S_ISREG(sx.stx_mode)) {
            ++files;
          }
        }
        closedir(d);
      }
      lock.lock();
      --busy_;
      files_ += files;
      for (auto& sub : subs) queue_.push_back(std::move(sub));
      cv_.notify_all();
      if (queue_.empty() && busy_ == 0) done_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_, done_;
  std::deque<std::string> queue_;
  int busy_ = 0;
  size_t files_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

void Listing(const std::string& work) {
  const std::string root = work + "/shelf";
  imaging::Image image = imaging::Image::Make(64, 48);
  std::ranges::fill(image.pix, 0x80);
  const std::string png = *imaging::EncodePNG(image);
  for (int folder = 0; folder < 100; ++folder) {
    std::string dir = root + "/storage/Folder " + std::to_string(folder);
    fs::create_directories(dir);
    for (int i = 0; i < 100; ++i) {
      std::string path = dir + "/image " + std::to_string(i) + ".png";
      if (!WriteFileAtomic(path, png, {.flush = false})) Die("writing the shelf");
    }
  }
  std::vector<double> cold, warm;
  for (int run = 0; run < 5; ++run) {
    storage::Store fresh({.Root = [root] { return root; }});
    cold.push_back(Seconds([&] {
      auto files = fresh.List(Context::Background());
      if (!files || files->size() != 10'000) Die("cold listing");
    }));
  }
  storage::Store store({.Root = [root] { return root; }});
  if (!store.List(Context::Background())) Die("warming up");
  // Ours and the reference in turns, so both see the same machine.
  const unsigned threads = std::min(UsableCores(), 8u);
  ReferenceWalk reference(threads);
  std::vector<double> walks;
  for (int run = 0; run < 21; ++run) {
    warm.push_back(Seconds([&] {
      auto files = store.List(Context::Background());
      if (!files || files->size() != 10'000) Die("warm listing");
    }));
    walks.push_back(Seconds([&] {
      if (reference.Walk(root + "/storage") != 10'000) Die("reference walk");
    }));
  }
  double ours = Median(warm), walk = Median(walks);
  std::printf(
      "warm List of 10,000 files in 100 folders: tovik %.1f ms, readdir+statx walk (%u threads) "
      "%.1f ms, ratio %.2f (target <= 1.20)\n",
      ours * 1000, threads, walk * 1000, ours / walk);
  std::printf("cold List of the same files, image headers read: %.1f ms\n", Median(cold) * 1000);
}

}  // namespace
}  // namespace tovik

int main(int argc, char** argv) {
  std::string base = argc > 1 ? argv[1] : "/tmp";
  std::string tmpl = base + "/tovik-storage-bench-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) tovik::Die("cannot make a work folder in " + base);
  tovik::ImportAgainstCp(tmpl);
  tovik::Listing(tmpl);
  std::filesystem::remove_all(tmpl);
  return 0;
}
