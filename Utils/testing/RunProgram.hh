#ifndef UTILS_RUNPROGRAM_HH
#define UTILS_RUNPROGRAM_HH

// Runs a program through the shell and collects its standard output and exit
// status: the tests of the programs look at them as a user would.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

struct ProgramRun {
  int status = -1;  // exit status, -1 if the program did not exit normally
  std::string output;
};

inline ProgramRun runProgram(const std::string& commandLine) {
  ProgramRun run;
  FILE* pipe = popen(commandLine.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
  const int raw = pclose(pipe);
  if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  return run;
}

#endif
