/*
 * Starts child processes, reads their output, times them and ends them with their descendants,
 * then condenses the figures into medians and ratios. Process trees come from /proc; EndTree
 * relies on such a snapshot, and Program relies on EndTree to stop its child. Failures travel as
 * exceptions from Die to Main, so destructors on the way stop programs and remove folders. A
 * Program's output has to be read before EndsWithin succeeds or Stop runs, since both close its
 * pipes.
 */
#include "processes.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "base/files.hpp"

// Handed to both spawn calls, so children get this process's environment.
extern char** environ;

namespace tovik::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A file's text, or "" when it can't be read (a process that went away meanwhile).
std::string ReadText(const std::string& path) { return ReadFile(path).value_or(""); }

}  // namespace

void Die(std::string_view bench, const std::string& what) {
  throw Failure(std::string(bench) + ": " + what);
}

int Main(int (*run)()) {
  ::signal(SIGPIPE, SIG_IGN);
  // Catching the Failure here guarantees that the stack is unwound and destructors run; an
  // exception nobody catches may end the process without that.
  try {
    return run();
  } catch (const Failure& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
}

std::optional<ProcessInfo> ReadProcess(pid_t pid, pid_t* parent) {
  std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  // "pid (name) state ppid ...": the name may hold spaces and parentheses.
  size_t open = stat.find('('), close = stat.rfind(')');
  // The state letter is two characters after the last parenthesis and the parent's number four: in
  // "12 (a b) S 7 ..." they are S and 7. Text too short for both counts as no process.
  if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) {
    return std::nullopt;
  }
  if (parent != nullptr) *parent = std::atoi(stat.c_str() + close + 4);
  return ProcessInfo{pid, stat.substr(open + 1, close - open - 1), stat[close + 2] == 'Z'};
}

// Reads /proc once, grouping live processes by parent, then walks down from the root. Gives an
// empty list when the root is gone or a zombie.
std::vector<ProcessInfo> ProcessTree(pid_t root) {
  std::map<pid_t, std::vector<ProcessInfo>> children;
  std::optional<ProcessInfo> top;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    pid_t pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    pid_t parent = 0;
    auto info = ReadProcess(pid, &parent);
    if (!info || info->zombie) continue;
    if (pid == root) top = info;
    children[parent].push_back(*info);
  }
  std::vector<ProcessInfo> tree;
  if (!top) return tree;
  tree.push_back(*top);
  // The list grows while it is walked, which yields parents before their children; indexing stays
  // valid when push_back moves the elements.
  for (size_t i = 0; i < tree.size(); ++i) {
    for (const auto& child : children[tree[i].pid]) tree.push_back(child);
  }
  return tree;
}

void EndTree(pid_t pid) {
  // The tree must be read before the signal: once a parent dies its children are given another
  // parent and could no longer be found from `pid`.
  std::vector<ProcessInfo> tree = ProcessTree(pid);
  ::kill(pid, SIGTERM);
  int status;
  ::waitpid(pid, &status, 0);
  // One deadline is shared by all descendants and starts only after `pid` itself is reaped.
  auto deadline = Clock::now() + 10s;
  for (const auto& p : tree) {
    if (p.pid == pid) continue;
    for (;;) {
      // A process of that number with another name is a new one: ours is gone.
      auto now = ReadProcess(p.pid);
      if (!now || now->zombie || now->name != p.name) break;
      if (Clock::now() > deadline) {
        ::kill(p.pid, SIGKILL);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
}

TempFolder::TempFolder(std::string_view prefix, std::string base) {
  const char* tmp = std::getenv("TMPDIR");
  if (base.empty()) base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  // mkdtemp replaces the six X in place, so the template has to be a writable string; the result
  // is the folder's real name.
  std::string tmpl = base + "/" + std::string(prefix) + "-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) Die(prefix, "cannot make a folder in " + base);
  path_ = tmpl;
}

TempFolder::~TempFolder() {
  // The error_code overload keeps a failed removal from throwing out of a destructor, which would
  // end the program.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

Program::Program(std::string_view bench, std::vector<std::string> args, std::string errors,
                 bool input)
    : bench_(bench), errors_(std::move(errors)) {
  int out[2], in[2] = {-1, -1};
  // Close-on-exec keeps the original pipe ends out of started programs; the copies that dup2 makes
  // on the standard descriptors stay open.
  if (::pipe2(out, O_CLOEXEC) != 0 || (input && ::pipe2(in, O_CLOEXEC) != 0)) {
    Die(bench_, "pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (input) posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Returns the error number itself, hence strerror(err) below. The pointers in argv refer to the
  // strings in `args`, which outlive the call.
  int err = ::posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // With this process's copy of the write end closed, reading reports the end of output once no
  // other process holds it.
  out_ = out[0];
  if (input) {
    ::close(in[0]);
    in_ = in[1];
  }
  if (err != 0) {
    pid_ = 0;
    Die(bench_, "cannot start " + args[0] + ": " + std::strerror(err));
  }
}

// Call only after the child has been waited for: clearing pid_ keeps Stop from signalling a number
// that may belong to another process by then.
void Program::Reaped() {
  pid_ = 0;
  ::close(out_);
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

std::optional<std::string> Program::ReadLine(Clock::time_point deadline) {
  for (;;) {
    // Lines already buffered are given out even after the deadline. With "a\nb" buffered this
    // returns "a" and keeps "b" until its newline arrives; a last line without a newline is never
    // returned.
    if (size_t end = buffered_.find('\n'); end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    // A signal interrupted the wait; the next turn works out the remaining time afresh.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    char buf[256];
    ssize_t r = ::read(out_, buf, sizeof buf);
    if (r <= 0) return std::nullopt;
    buffered_.append(buf, static_cast<size_t>(r));
  }
}

void Program::WriteLine(std::string_view line) {
  std::string text = std::string(line) + "\n";
  if (in_ < 0 || ::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    Die(bench_, "cannot write to a child");
  }
}

// Polls every 10 ms. True says only that the child ended, as its exit status is not examined; on
// false it still runs and remains for Stop to end.
bool Program::EndsWithin(Clock::duration limit) {
  auto deadline = Clock::now() + limit;
  int status;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  Reaped();
  return true;
}

std::string Program::Errors() const {
  std::string errors = ReadText(errors_);
  return errors.size() > 2000 ? "..." + errors.substr(errors.size() - 2000) : errors;
}

void Program::Stop() {
  // Makes repeated calls harmless, and matters because kill with 0 would signal this process's own
  // group.
  if (pid_ <= 0) return;
  EndTree(pid_);
  Reaped();
}

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The time spans from before the spawn to the reaping. wait4 is used because it also gives the
// child's resource usage, whose ru_maxrss is in KiB on Linux.
Ran RunMeasured(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return {Millis(Clock::now() - start), usage.ru_maxrss};
}

double TimedRun(std::vector<std::string> args) { return RunMeasured(std::move(args)).ms; }

std::string RunSelf(std::string_view bench, std::vector<std::string> args,
                    const std::string& errors) {
  args.insert(args.begin(), "/proc/self/exe");
  Program self(bench, args, errors);
  auto line = self.ReadLine(Clock::now() + 10min);
  // args[1] is the caller's first argument, moved up by the insertion above.
  if (!line || !self.EndsWithin(1min)) Die(bench, args[1] + " failed: " + self.Errors());
  return *line;
}

long SelfStatusKiB(std::string_view key) {
  std::string status = ReadText("/proc/self/status");
  for (size_t at = 0; at < status.size();) {
    size_t end = status.find('\n', at);
    if (end == std::string::npos) end = status.size();
    std::string_view line(status.data() + at, end - at);
    if (line.starts_with(key))
      return std::strtol(std::string(line.substr(key.size())).c_str(), nullptr, 10);
    at = end + 1;
  }
  return 0;
}

// Needs at least one value. The rank is rounded up and never averaged between neighbours: at p =
// 0.5, five values give the third and four give the second.
double Percentile(std::vector<double> values, double p) {
  std::ranges::sort(values);
  size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size())));
  return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

double Median(std::vector<double> values) { return Percentile(std::move(values), 0.5); }

double Load() {
  // Stays -1 when the file cannot be opened.
  double load = -1;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

RatioRounds::RatioRounds(std::string ours, std::string theirs, std::string unit)
    : ours_name_(std::move(ours)), theirs_name_(std::move(theirs)), unit_(std::move(unit)) {}

void RatioRounds::Add(double ours, double theirs) {
  const double load = Load();
  ours_.push_back(ours);
  theirs_.push_back(theirs);
  loads_.push_back(load);
  // Such a round is kept in the other lists but adds no ratio, so positions in ratios_ need not
  // match round numbers. The test also prevents a division by zero.
  if (theirs <= 0) {
    std::printf("    round %zu: %s %.1f %s, %s failed, load %.2f\n", ours_.size(),
                ours_name_.c_str(), ours, unit_.c_str(), theirs_name_.c_str(), load);
    return;
  }
  ratios_.push_back(ours / theirs);
  std::printf("    round %zu: %s %.1f %s, %s %.1f %s, ratio %.2f, load %.2f\n", ours_.size(),
              ours_name_.c_str(), ours, unit_.c_str(), theirs_name_.c_str(), theirs, unit_.c_str(),
              ours / theirs, load);
  std::fflush(stdout);
}

void RatioRounds::InTurns(int rounds, const std::function<double()>& ours,
                          const std::function<double()>& theirs) {
  for (int round = 0; round < rounds; ++round) {
    double a = 0, b = 0;
    // Alternating the order spreads any effect of running first over both sides.
    if (round % 2 == 0) {
      a = ours();
      b = theirs();
    } else {
      b = theirs();
      a = ours();
    }
    Add(a, b);
  }
}

std::string RatioRounds::Summary(std::string_view goal) const {
  // The median and the ranges below need at least one ratio.
  if (ratios_.empty()) return ours_name_ + " / " + theirs_name_ + ": no round had both figures";
  char text[256];
  std::snprintf(text, sizeof text,
                "%s / %s: median %.2f (%.2f to %.2f over %zu rounds, load %.1f to %.1f)",
                ours_name_.c_str(), theirs_name_.c_str(), MedianRatio(), std::ranges::min(ratios_),
                std::ranges::max(ratios_), ratios_.size(), std::ranges::min(loads_),
                std::ranges::max(loads_));
  std::string summary = text;
  // Appended outside the fixed buffer, so the length of the goal cannot cut the text short.
  if (!goal.empty()) summary += "; " + std::string(goal);
  return summary;
}

}  // namespace tovik::bench
