#ifndef QFT_TENSOR_TENSORGUARD_HH
#define QFT_TENSOR_TENSORGUARD_HH

// Consistency guards of the tensor library.  They catch programming errors
// (bad component position, wrong rank, invalid boost velocity) and stay
// active in optimised builds, unlike assert().

namespace TensorGuard {

// Writes the message and an end of line to standard output (flushed, so it
// survives the abort), then reports the violated condition on standard error
// in the form of assert() and aborts the process.
[[noreturn]] void fail(const char* message, const char* condition,
                       const char* file, unsigned int line,
                       const char* function);

// Reports the violated condition like assert() and aborts.
[[noreturn]] void assertionFailed(const char* condition, const char* file,
                                  unsigned int line, const char* function);

}  // namespace TensorGuard

// Stops the process with `message` on standard output and `text` as the
// violated condition when `cond` is false.
#define TENSOR_REQUIRE(cond, message, text)                                   \
  do {                                                                        \
    if (!(cond))                                                              \
      TensorGuard::fail(message, text, __FILE__, __LINE__,                    \
                        __PRETTY_FUNCTION__);                                 \
  } while (0)

// Same without a message of its own.
#define TENSOR_ASSERT(cond, text)                                             \
  do {                                                                        \
    if (!(cond))                                                              \
      TensorGuard::assertionFailed(text, __FILE__, __LINE__,                  \
                                   __PRETTY_FUNCTION__);                      \
  } while (0)

#endif
