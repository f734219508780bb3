/*
 * Ends the process when a tensor guard is violated, with the condition printed on standard error
 * in the form of assert(); fail() first prints its message and then hands over to
 * assertionFailed().
 */
#include "qft/tensor/TensorGuard.hh"

#include <cstdio>
#include <cstdlib>
#include <errno.h>
#include <iostream>

namespace TensorGuard {

void assertionFailed(const char* condition, const char* file,
                     unsigned int line, const char* function) {
  // abort() need not flush C++ streams, so pending output is written first.
  std::cout.flush();
#ifdef __GLIBC__
  std::fprintf(stderr, "%s: ", program_invocation_short_name);
#endif
  std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", file, line,
               function, condition);
  std::fflush(stderr);
  std::abort();
}

void fail(const char* message, const char* condition, const char* file,
          unsigned int line, const char* function) {
  std::cout << message << std::endl;
  assertionFailed(condition, file, line, function);
}

}  // namespace TensorGuard
