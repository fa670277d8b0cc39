// Processes a benchmark starts: reading the process tree from /proc, ending a program with
// everything it started, a started program whose output is read line by line, and giving up
// (Die) so that all of them are ended on the way out.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::bench {

// A benchmark that cannot go on: thrown by Die, so every program it started and every folder
// it made are ended and removed on the way out.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
[[noreturn]] void Die(std::string_view bench, const std::string& what);
// Runs a benchmark with SIGPIPE ignored (a child that ended is a failed write, not the end of
// this process); a Failure is printed and gives exit status 1.
int Main(int (*run)());

struct ProcessInfo {
  pid_t pid;
  std::string name;
  bool zombie;
};

std::optional<ProcessInfo> ReadProcess(pid_t pid, pid_t* parent = nullptr);
// `root` and every process below it, root first.
std::vector<ProcessInfo> ProcessTree(pid_t root);

// Ends `pid` (a child of this process) with SIGTERM, reaps it, and waits up to 10 s for every
// process it had started to go too, killing those that stay.
void EndTree(pid_t pid);

// A fresh folder in `parent` (by default $TMPDIR, or /tmp), removed with everything in it when
// this goes.
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix, std::string parent = "");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A program started with `args` (args[0] is the executable's path): its standard output comes
// back through a pipe, its standard error goes to `errors`, and with `input` its standard input
// is a pipe too. It ends with its process tree when this goes.
class Program {
 public:
  Program(std::string_view bench, std::vector<std::string> args, std::string errors,
          bool input = false);
  ~Program() { Stop(); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t Pid() const { return pid_; }
  // The next line of its output without the newline; none when it ended or the deadline passed.
  std::optional<std::string> ReadLine(std::chrono::steady_clock::time_point deadline);
  void WriteLine(std::string_view line);
  // Whether it ends by itself within `limit` (then reaped, and Stop does nothing more).
  bool EndsWithin(std::chrono::steady_clock::duration limit);
  // The last 2,000 characters of its standard error.
  std::string Errors() const;
  void Stop();

 private:
  void Reaped();

  std::string bench_;
  std::string errors_;
  pid_t pid_ = 0;
  int out_ = -1;
  int in_ = -1;
  std::string buffered_;
};

double Millis(std::chrono::steady_clock::duration d);
// What a program run to its end took: its wall time, -1 when it could not start or ended with a
// failure, and its peak memory.
struct Ran {
  double ms = -1;
  long peak_kib = 0;
};
// Runs `args` (args[0] looked up on PATH) to its end.
Ran RunMeasured(std::vector<std::string> args);
// The milliseconds of RunMeasured alone.
double TimedRun(std::vector<std::string> args);
// Runs this benchmark's own program again with `args`, in a fresh process whose heap is as cold
// as a user's program's, and gives the one line it prints; its standard error goes to `errors`.
std::string RunSelf(std::string_view bench, std::vector<std::string> args,
                    const std::string& errors);
// A line of this process's /proc status in KiB, such as "VmRSS:" or "VmHWM:" (the peak).
long SelfStatusKiB(std::string_view key);
// The value below which a share `p` of the values lie (the nearest rank).
double Percentile(std::vector<double> values, double p);
// The middle value by the same rule.
double Median(std::vector<double> values);
// The one-minute load average of the machine, printed beside each round.
double Load();

// Rounds of ours beside a reference in the same run: each round is printed as it ends, with both
// figures, their ratio and the machine's load, and the summary is the median of the rounds'
// ratios with their range, so one round disturbed by other work moves the figure no more than
// any other.
class RatioRounds {
 public:
  // The two sides' names and the unit their figures are printed in.
  RatioRounds(std::string ours, std::string theirs, std::string unit = "ms");
  // Adds and prints one round (a reference that failed is a figure below 0, and counts nothing).
  void Add(double ours, double theirs);
  // `rounds` rounds of the two in turns, the side going first changing each round.
  void InTurns(int rounds, const std::function<double()>& ours,
               const std::function<double()>& theirs);
  const std::vector<double>& Ours() const { return ours_; }
  const std::vector<double>& Theirs() const { return theirs_; }
  const std::vector<double>& Ratios() const { return ratios_; }
  double MedianRatio() const { return Median(ratios_); }
  // "ours / theirs: median 0.52 (0.48 to 0.60 over 5 rounds, load 30.1 to 34.2)", and the goal
  // when one is given.
  std::string Summary(std::string_view goal = "") const;

 private:
  std::string ours_name_, theirs_name_, unit_;
  std::vector<double> ours_, theirs_, ratios_, loads_;
};

}  // namespace tovik::bench
