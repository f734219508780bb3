#ifndef QFT_TENSOR_TENSORDEATHTESTHELPERS_HH
#define QFT_TENSOR_TENSORDEATHTESTHELPERS_HH

// Helpers for death tests of the tensor guards.  The guards write their
// message to standard output and the violated condition to standard error;
// death tests see only standard error, so the dying statement first sends
// standard output there too.

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace TensorDeathTest {

inline void stdoutToStderr() {
  std::fflush(stdout);
  dup2(2, 1);
}

// `text` as a POSIX extended regular expression matching it literally.
inline std::string literal(const std::string& text) {
  std::string re;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
      re += '\\';
    re += c;
  }
  return re;
}

// The guard's message line followed by the report of `condition`.
inline std::string guardOutput(const std::string& message,
                               const std::string& condition) {
  return literal(message + "\n") + ".*" +
         literal("Assertion `" + condition + "' failed.");
}

}  // namespace TensorDeathTest

#define EXPECT_GUARD_STOP(statement, message, condition)                      \
  EXPECT_EXIT(                                                                \
      {                                                                       \
        TensorDeathTest::stdoutToStderr();                                    \
        statement;                                                            \
      },                                                                      \
      testing::KilledBySignal(SIGABRT),                                       \
      TensorDeathTest::guardOutput(message, condition))

#endif
