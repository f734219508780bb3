// The library's log output.  Messages go to a settable sink; the default
// writes "INFO: " or "WARN: " and the text to std::cerr.  A program with a
// logger of its own points the sink at it, e.g.
//   Gem::Util::setLogSink([](Gem::Util::logLevel l, const std::string& m) { ... });
// The sink may be called from the library's network threads; calls are
// serialised, so the sink need not be thread-safe itself.
#ifndef GLOGHOOK_HPP_
#define GLOGHOOK_HPP_

#include <functional>
#include <string>

namespace Gem {
namespace Util {

enum class logLevel { INFO, WARN };

typedef std::function<void(logLevel, const std::string&)> logSink;

/// Replaces the sink; an empty function restores the default.
void setLogSink(const logSink& sink);

void glogInfo(const std::string& message);
void glogWarn(const std::string& message);

} // namespace Util
} // namespace Gem

#endif
