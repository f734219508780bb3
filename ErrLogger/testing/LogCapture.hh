#ifndef ERRLOGGER_LOGCAPTURE_HH
#define ERRLOGGER_LOGCAPTURE_HH

// Test helpers around the logger, which writes to standard output.

#include <gtest/gtest.h>

#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>

// What the statements write to standard output (the file descriptor, so
// that it catches every writer).
template <typename F>
std::string capturedStdout(F&& statements) {
  std::cout.flush();
  testing::internal::CaptureStdout();
  statements();
  std::cout.flush();
  return testing::internal::GetCapturedStdout();
}

// What std::cout receives while the guard lives (the stream buffer only, so
// it also works where the file descriptor is taken by something else).
class CoutCapture {
public:
  CoutCapture() : old(std::cout.rdbuf(buffer.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(old); }
  CoutCapture(const CoutCapture&) = delete;
  CoutCapture& operator=(const CoutCapture&) = delete;
  std::string text() {
    std::cout.flush();
    return buffer.str();
  }

private:
  std::ostringstream buffer;
  std::streambuf* old;
};

// A death test reads standard error: the child sends the log there before
// the statement that ends it with an ALERT and exit status 1.
#define EXPECT_ALERT_EXIT(statement, regex) \
  EXPECT_EXIT(                              \
      {                                     \
        dup2(2, 1);                         \
        statement;                          \
      },                                    \
      testing::ExitedWithCode(1), regex)

#endif
