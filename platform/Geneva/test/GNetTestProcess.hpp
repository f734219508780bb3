// Child processes of GenevaNetNode for the networked tests and benchmark,
// and the key=value lines they print.
#ifndef GNETTESTPROCESS_HPP_
#define GNETTESTPROCESS_HPP_

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace GenevaTest {

typedef std::chrono::steady_clock clock_type;

// The process id separates concurrent test programs and the counter separates calls within one,
// giving names such as /tmp/geneva-net-1234-out-0.
inline std::string tempPath(const std::string& tag) {
  static int counter = 0;
  return "/tmp/geneva-net-" + std::to_string(::getpid()) + "-" + tag + "-" + std::to_string(counter++);
}

// A file that cannot be opened gives an empty string, so output can be polled before the child has
// created it.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A child process with its output in temporary files; killed and reaped
// when it goes out of scope.
class process {
 public:
  process(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {})
      : out_(tempPath("out")), err_(tempPath("err")) {
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
      const std::string s(*e);
      // Compares by prefix, so an inherited secret never reaches the child unless env supplies
      // one.
      if (s.rfind("GENEVA_TEST_SECRET", 0) == 0) continue;  // only what the test sets
      envStrings.push_back(s);
    }
    for (const auto& kv : env) envStrings.push_back(kv.first + "=" + kv.second);
    std::vector<char*> argv, envp;
    std::vector<std::string> all{GENEVA_NET_NODE};
    all.insert(all.end(), args.begin(), args.end());
    // argv and envp point into these strings, so both string vectors must be complete first: a
    // later reallocation would leave the pointers dangling. All of it is built before fork(),
    // leaving the child little to do but system calls.
    for (auto& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    for (auto& e : envStrings) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      // The child redirects its output and replaces itself. If execve() fails it leaves through
      // _exit(127), which skips the parent's exit handlers and shows up as exit code 127.
      const int o = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int r = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(o, 1);
      ::dup2(r, 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~process() {
    // running() reaps a child that has already ended; one still alive is killed and then waited
    // for, so no zombie stays behind.
    if (running()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
    }
    std::remove(out_.c_str());
    std::remove(err_.c_str());
  }
  bool running() {
    // A child can be reaped only once, so its end is remembered here and its status kept.
    // exitCode() and killedBy() never ask the system themselves and need a prior call of running()
    // or wait().
    if (done_) return false;
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) done_ = true;
    return !done_;
  }
  /// Waits up to the limit; true if the process ended.
  bool wait(std::chrono::milliseconds limit) {
    const auto until = clock_type::now() + limit;
    while (running() && clock_type::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Asks once more, so a child that ended during the last sleep still counts.
    return !running();
  }
  void kill(int sig) { ::kill(pid_, sig); }
  // Gives -1 while no end has been noticed, and also for a child ended by a signal.
  int exitCode() const { return done_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
  bool killedBy(int sig) const { return done_ && WIFSIGNALED(status_) && WTERMSIG(status_) == sig; }
  std::string out() const { return readFile(out_); }
  std::string err() const { return readFile(err_); }

  /// The port a server prints when it listens (0 if it does not in time).
  unsigned short port() {
    const auto until = clock_type::now() + std::chrono::seconds(10);
    while (clock_type::now() < until) {
      const std::string o = out();
      const auto p = o.find("PORT ");
      // The newline must have arrived too; otherwise a half-written "PORT 54" could be taken for
      // port 54 when 54321 was meant.
      if (p != std::string::npos && o.find('\n', p) != std::string::npos)
        return static_cast<unsigned short>(std::atoi(o.c_str() + p + 5));
      if (!running()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool done_ = false;
  std::string out_, err_;
};

// key=value pairs of the line that starts with prefix.
inline std::map<std::string, std::string> fields(const std::string& text, const std::string& prefix) {
  std::map<std::string, std::string> m;
  const auto p = text.find(prefix + " ");
  if (p == std::string::npos) return m;
  // For "RES a=1 b=2" followed by a newline and the prefix "RES", this takes 7 characters from
  // position 4. Without a newline the length becomes huge and substr() stops at the end of the
  // text.
  std::istringstream line(text.substr(p + prefix.size() + 1, text.find('\n', p) - p - prefix.size() - 1));
  std::string kv;
  while (line >> kv) {
    const auto eq = kv.find('=');
    // Splits at the first '=', so a value may contain more of them. Words without one are skipped,
    // and a repeated key keeps its last value.
    if (eq != std::string::npos) m[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  return m;
}

inline double number(const std::map<std::string, std::string>& m, const std::string& k) {
  auto it = m.find(k);
  // A missing key gives NaN, which fails ordered comparisons instead of posing as a measured zero.
  return it == m.end() ? std::nan("") : std::atof(it->second.c_str());
}

} // namespace GenevaTest

#endif
