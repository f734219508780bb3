/*
 * Checks the logger by capturing what its log statements write to standard output and comparing
 * the text with the expected layout, location prefix and level filtering. Tests that change the
 * level in this process share a fixture that restores it, because the logger is one object for the
 * whole run. Whatever ends the process runs as a death test in a child, so exit status and text
 * are judged from outside.
 */
#include "ErrLogger/ErrLogger.hh"
#include "ErrLogger/testing/LogCapture.hh"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <string>

namespace {

class ErrLoggerTest : public testing::Test {
protected:
  // The level outlives a test, so DEBUG or WARN set in one body would otherwise change what the
  // next test logs.
  void TearDown() override { ErrLogger::instance()->setLevel(log4cpp::Priority::INFO); }
};

TEST_F(ErrLoggerTest, IsOneInstance) {
  ErrLogger* first = ErrLogger::instance();
  EXPECT_EQ(first, ErrLogger::instance());
  EXPECT_EQ(first->logger().getName(), "ErrLogger");
  EXPECT_FALSE(first->logger().getAdditivity());
}

TEST_F(ErrLoggerTest, LocatedPrefixIsSlashBaseNameLine) {
  const std::string arg = "-x";
  // The statement must stay on the line right after this one, since the macro takes __LINE__ where
  // it is used.
  const int line = __LINE__ + 1;
  const std::string out = capturedStdout([&] { LogWarn << "Unknown switch: " << arg << endmsg; });
  EXPECT_EQ(out, "WARN: /ErrLoggerTest.cc:" + std::to_string(line) + ": Unknown switch: -x\n");
}

TEST_F(ErrLoggerTest, PlainAndLocatedFormsFollowThePriority) {
  ErrLogger::instance()->setLevel(log4cpp::Priority::DEBUG);
  const std::string out = capturedStdout([] {
    LogInfo << "plain " << 42 << " " << 0.1234567 << endmsg;
    LogDebug << "d" << endmsg;
    LogError << "e" << endmsg;
  });
  // Stream formatting keeps six significant digits by default, so 0.1234567 becomes 0.123457.
  EXPECT_NE(out.find("INFO: plain 42 0.123457\n"), std::string::npos) << out;
  EXPECT_NE(out.find("DEBUG: /ErrLoggerTest.cc:"), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR: /ErrLoggerTest.cc:"), std::string::npos) << out;
}

TEST_F(ErrLoggerTest, WarnLevelSilencesInfoAndDebug) {
  ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
  const std::string out = capturedStdout([] {
    LogInfo << "info" << endmsg;
    LogDebug << "debug" << endmsg;
    LogWarn << "warn" << endmsg;
  });
  EXPECT_EQ(out.find("info"), std::string::npos);
  EXPECT_EQ(out.find("debug"), std::string::npos);
  EXPECT_NE(out.find("warn"), std::string::npos);
}

TEST_F(ErrLoggerTest, DisabledStatementDoesNotEvaluateItsParts) {
  ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
  int evaluated = 0;
  auto part = [&] { return ++evaluated; };
  // With DEBUG disabled the macro takes its empty if branch, so the whole << chain, part()
  // included, is skipped.
  capturedStdout([&] { LogDebug << part() << endmsg; });
  EXPECT_EQ(evaluated, 0);
}

TEST_F(ErrLoggerTest, MessageBeginningWithNewlineLeavesBarePriorityLine) {
  const std::string out = capturedStdout([] { LogInfo << "\nFile has " << 5 << " events.\n" << endmsg; });
  // The layout puts "INFO: " before the message and a newline after it, so the message's own final
  // newline leaves an empty line.
  EXPECT_EQ(out, "INFO: \nFile has 5 events.\n\n");
}

TEST_F(ErrLoggerTest, DanglingElseBindsToTheCaller) {
  // The statement macros expand to an if/else; a caller's else must stay its own.
  bool elseTaken = false;
  capturedStdout([&] {
    if (false)
      LogInfo << "never" << endmsg;
    else
      elseTaken = true;
  });
  EXPECT_TRUE(elseTaken);
}

TEST(ErrLoggerDeathTest, AlertIsWrittenAtWarnLevelBeforeExit) {
  // The ALERT goes to standard output; redirect it to stderr in the child so
  // the death test can match it.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
        LogAlert << "fatal " << 1 << endmsg;
        exit(1);
      },
      testing::ExitedWithCode(1), "ALERT: /ErrLoggerTest.cc:[0-9]+: fatal 1");
}

// A run whose log cannot be written has failed, whatever status it ends
// with; a log that is written leaves the status alone.
TEST(ErrLoggerDeathTest, ALostLogMakesTheExitStatusOne) {
  struct Case {
    const char* name;
    const char* device;
    int exitStatus, expectedStatus;
  };
  // An exit status of 0 turns into 1 on the full device because the handler run at exit finds the
  // failed stream; the null device accepts every write, so 0 stays 0.
  const Case cases[] = {
      {"fullDeviceExit0", "/dev/full", 0, 1},
      {"fullDeviceExit1", "/dev/full", 1, 1},
      {"nullDeviceExit0", "/dev/null", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          const int fd = open(c.device, O_WRONLY);
          dup2(fd, 1);
          for (int i = 0; i < 1000; ++i) LogInfo << "progress line " << i << endmsg;
          exit(c.exitStatus);
        },
        testing::ExitedWithCode(c.expectedStatus), "");
  }
}

TEST(ErrLoggerDeathTest, ExitAfterAlertEndsTheProcessOutsideAGuard) {
  // The inner braces end the guard before the alert, bringing the depth from 1 back to 0, so
  // exitAfterAlert exits instead of throwing.
  EXPECT_ALERT_EXIT(
      {
        { AlertsThrow over; }
        LogAlert << "no file" << endmsg;
        exitAfterAlert();
      },
      "ALERT: /ErrLoggerTest.cc:[0-9]+: no file");
}

TEST(ErrLoggerAlertsThrow, ExitAfterAlertThrowsTheAlertInsideAGuard) {
  std::string what;
  const std::string out = capturedStdout([&] {
    try {
      AlertsThrow guard;
      LogAlert << "event " << 7 << " is bad" << endmsg;
      exitAfterAlert();
    } catch (const AlertError& e) {
      what = e.what();
    }
  });
  // The 18 characters are the slash, the file name and the colon before the line number.
  EXPECT_EQ(what.substr(0, 18), "/ErrLoggerTest.cc:");
  EXPECT_NE(what.find(": event 7 is bad"), std::string::npos) << what;
  EXPECT_EQ(out.find("ALERT"), std::string::npos) << out;  // the exception carries it, the log does not repeat it
}

}  // namespace
