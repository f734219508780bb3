#include "ErrLogger/ErrLogger.hh"

#include <log4cpp/AppenderSkeleton.hh>
#include <log4cpp/OstreamAppender.hh>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>

ErrLogger* ErrLogger::theErrLogger = nullptr;

namespace {

// The log is the record of the run: when it could not be written (standard
// output on a full disk, on /dev/full, or closed) the run ends with status 1,
// however it ended otherwise.  Runs at exit, after main's own objects are
// gone and before the standard streams are torn down.
void failIfTheLogWasLost() {
  std::cout.flush();
  const bool coutLost = std::cout.fail();
  const bool stdoutLost = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  const bool stderrLost = std::ferror(stderr) != 0;
  if (!coutLost && !stdoutLost && !stderrLost) return;
  std::fputs("ERROR: the log could not be completely written to standard output or standard error\n", stderr);
  std::fflush(stderr);
  std::_Exit(1);
}

thread_local int alertsThrowDepth = 0;
thread_local std::string lastAlert;

// Keeps the text of the last ALERT of each thread (the location included),
// for the AlertError that may follow it; it writes nothing.
class LastAlertAppender : public log4cpp::AppenderSkeleton {
public:
  LastAlertAppender() : log4cpp::AppenderSkeleton("ErrLoggerLastAlert") {
    setThreshold(log4cpp::Priority::ALERT);
  }
  void close() override {}
  bool requiresLayout() const override { return false; }
  void setLayout(log4cpp::Layout* layout) override { delete layout; }

protected:
  void _append(const log4cpp::LoggingEvent& event) override { lastAlert = event.message; }
};

}  // namespace

void exitAfterAlert() {
  if (alertsThrowDepth > 0) throw AlertError(lastAlert.empty() ? std::string("ALERT") : lastAlert);
  exit(1);
}

AlertsThrow::AlertsThrow() {
  ErrLogger::instance();  // the appender that keeps the text is in place
  ++alertsThrowDepth;
  lastAlert.clear();
}

AlertsThrow::~AlertsThrow() { --alertsThrowDepth; }

ErrLogger* ErrLogger::instance() {
  if (theErrLogger == nullptr) theErrLogger = new ErrLogger();
  return theErrLogger;
}

ErrLogger::ErrLogger() {
  app = new log4cpp::OstreamAppender("FileAppender", &std::cout);
  layout = new log4cpp::PatternLayout();
  layout->setConversionPattern("%p: %m%n");
  app->setLayout(layout);  // the appender owns the layout from here on

  // The category belongs to log4cpp's registry; the shared pointer must not
  // delete it.
  category = boost::shared_ptr<log4cpp::Category>(&log4cpp::Category::getInstance("ErrLogger"),
                                                  [](log4cpp::Category*) {});
  category->setAdditivity(false);
  category->setAppender(app);  // the category owns the appenders
  category->addAppender(new LastAlertAppender());
  category->setPriority(log4cpp::Priority::INFO);
  std::atexit(failIfTheLogWasLost);
}

ErrLogger::~ErrLogger() { category.reset(); }

void ErrLogger::setLevel(log4cpp::Priority::PriorityLevel level) { category->setPriority(level); }

std::string ErrLogger::location(const char* sourcePath, int line) {
  const char* slash = std::strrchr(sourcePath, '/');
  std::string result(slash ? slash : sourcePath);
  result += ':';
  result += std::to_string(line);
  result += ": ";
  return result;
}

void ErrLogger::writeLaidOut(const std::string& lines) {
  static std::mutex writing;
  const std::lock_guard<std::mutex> lock(writing);
  std::cout.write(lines.data(), static_cast<std::streamsize>(lines.size()));
}
