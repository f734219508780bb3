#ifndef ERRLOGGER_ERRLOGGER_HH
#define ERRLOGGER_ERRLOGGER_HH

#include <boost/shared_ptr.hpp>
#include <log4cpp/Appender.hh>
#include <log4cpp/Category.hh>
#include <log4cpp/CategoryStream.hh>
#include <log4cpp/PatternLayout.hh>
#include <log4cpp/Priority.hh>

#include <stdexcept>
#include <string>

// The process-wide logger: one log4cpp category "ErrLogger" writing to
// standard output with the layout "%p: %m%n".  Created on first use, never
// destroyed.  A process whose log could not be written (standard output or
// standard error on a full disk or closed) ends with exit status 1.
class ErrLogger {
public:
  static ErrLogger* instance();

  log4cpp::Category& logger() { return *category; }
  void setLevel(log4cpp::Priority::PriorityLevel level);

  // "/<basename>:<line>: " from a compile-time source path.
  static std::string location(const char* sourcePath, int line);

  // Lines already laid out as the category's appender lays out its events
  // ("<PRIORITY>: <message>\n" each), written to the same stream in one
  // piece: for dumps of many lines per step, which would otherwise cost an
  // event of the category each.
  void writeLaidOut(const std::string& lines);

  ~ErrLogger();

private:
  ErrLogger();
  ErrLogger(const ErrLogger&) = delete;
  ErrLogger& operator=(const ErrLogger&) = delete;

  static ErrLogger* theErrLogger;
  boost::shared_ptr<log4cpp::Category> category;
  log4cpp::Appender* app = nullptr;
  log4cpp::PatternLayout* layout = nullptr;
};

// Log statements.  INFO is the plain form; DEBUG, WARN, ERROR and ALERT carry
// the location of the statement itself.  A statement ends with `endmsg`, which
// hands the collected text to the category as one event:
//
//   LogWarn << "Unknown switch: " << arg << endmsg;
//
// The message is only formatted when its priority is enabled, so DEBUG dumps
// in the inner loop cost a single comparison at higher levels.
#define PWA_LOG_STREAM(prio)                                                  \
  if (!ErrLogger::instance()->logger().isPriorityEnabled(prio)) {             \
  } else                                                                      \
    ErrLogger::instance()->logger() << (prio)

#define PWA_LOG_LOCATED(prio) PWA_LOG_STREAM(prio) << ErrLogger::location(__FILE__, __LINE__)

#define LogAlert PWA_LOG_LOCATED(log4cpp::Priority::ALERT)
#define LogError PWA_LOG_LOCATED(log4cpp::Priority::ERROR)
#define LogWarn PWA_LOG_LOCATED(log4cpp::Priority::WARN)
#define LogDebug PWA_LOG_LOCATED(log4cpp::Priority::DEBUG)
#define LogInfo PWA_LOG_STREAM(log4cpp::Priority::INFO)

#define endmsg log4cpp::eol

// The end of a run after an ALERT: the process ends with exit status 1.  A
// host that embeds the analysis (a Python session) must not lose its process
// to a bad file or a bad event: while an AlertsThrow guard lives on the
// calling thread, the run ends by throwing an AlertError that carries the
// text of the last ALERT instead.
[[noreturn]] void exitAfterAlert();

class AlertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class AlertsThrow {
public:
  AlertsThrow();
  ~AlertsThrow();
  AlertsThrow(const AlertsThrow&) = delete;
  AlertsThrow& operator=(const AlertsThrow&) = delete;
};

#endif
