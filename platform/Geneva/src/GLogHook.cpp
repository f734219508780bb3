/*
 * Passes a log message to the sink the program has set, or to stderr while that sink is empty. One
 * mutex guards both paths. It stays held while the sink runs, so a sink must not log or set a sink
 * itself.
 */
#include "GLogHook.hpp"

#include <iostream>
#include <mutex>

namespace Gem {
namespace Util {

namespace {
// Never destroyed: network threads may still log while the process ends.
std::mutex& sinkMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
logSink& currentSink() {
  static logSink* s = new logSink;
  return *s;
}
void emit(logLevel level, const std::string& message) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  if (currentSink()) {
    currentSink()(level, message);
    return;
  }
  std::cerr << (level == logLevel::WARN ? "WARN: " : "INFO: ") << message << std::endl;
}
} // namespace

void setLogSink(const logSink& sink) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  currentSink() = sink;
}

void glogInfo(const std::string& message) { emit(logLevel::INFO, message); }
void glogWarn(const std::string& message) { emit(logLevel::WARN, message); }

} // namespace Util
} // namespace Gem
