#include "ErrLogger/ErrLogger.hh"

#include <log4cpp/OstreamAppender.hh>

#include <cstring>
#include <iostream>

ErrLogger* ErrLogger::theErrLogger = nullptr;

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
  category->setAppender(app);  // the category owns the appender
  category->setPriority(log4cpp::Priority::INFO);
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
