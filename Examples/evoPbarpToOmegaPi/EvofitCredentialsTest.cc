// Where evofit finds the shared secret of its server and clients, and the
// labels its handshake carries on the wire.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Examples/evoPbarpToOmegaPi/EvofitCredentials.hh"
#include "GLogHook.hpp"

using namespace Gem::GenEvA;
using namespace Gem::GenEvA::wire;

namespace {

struct secretCase {
  // Also part of the file path and of the GoogleTest name, so it must be unique and made of
  // letters, digits or underscores.
  const char* name;
  const char* envValue;      // nullptr: unset
  // Text in angle brackets selects a special target: a folder, a file of 5000 bytes, a path that
  // is never created, or /dev/zero. Other text is written to the file as it stands.
  const char* fileContent;   // nullptr: no file variable
  mode_t fileMode;
  bool ok, present, warns;
  const char* expected;
  const char* errorPart = nullptr;  // in the error of a refused file
};

// GoogleTest finds this overload by argument type and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const secretCase& c, std::ostream* os) { *os << c.name; }

class EvofitSecretTest : public ::testing::TestWithParam<secretCase> {};

// The variables and the log sink belong to the whole process. The test therefore clears both
// variables before and after, so that neither the calling shell nor another case decides the
// outcome.
TEST_P(EvofitSecretTest, ComesFromEnvironmentOrFile) {
  const secretCase& c = GetParam();
  ::unsetenv("EVOFIT_SECRET");
  ::unsetenv("EVOFIT_SECRET_FILE");
  const std::string path = "/tmp/evofit-secret-test-" + std::to_string(::getpid()) + "-" + c.name;
  if (c.envValue) ::setenv("EVOFIT_SECRET", c.envValue, 1);
  if (c.fileContent) {
    if (std::string(c.fileContent) == "<folder>") {
      ::mkdir(path.c_str(), 0700);
    } else if (std::string(c.fileContent) == "<large>") {
      std::ofstream(path) << std::string(5000, 'x');
      ::chmod(path.c_str(), c.fileMode);
    } else if (std::string(c.fileContent) != "<missing>" && std::string(c.fileContent) != "<devzero>") {
      // The mode is set separately afterwards, since the umask affects the mode of a newly created
      // file and the warning depends on the exact bits.
      std::ofstream(path) << c.fileContent;
      ::chmod(path.c_str(), c.fileMode);
    }
    ::setenv("EVOFIT_SECRET_FILE", std::string(c.fileContent) == "<devzero>" ? "/dev/zero" : path.c_str(), 1);
  }
  std::vector<std::string> warnings;
  Gem::Util::setLogSink([&](Gem::Util::logLevel l, const std::string& m) {
    if (l == Gem::Util::logLevel::WARN) warnings.push_back(m);
  });
  secretInfo s;
  std::string error;
  const bool ok = evofitCredentials().loadSecret(s, error);
  // The sink refers to the local warnings vector, so it is replaced before that goes out of scope.
  Gem::Util::setLogSink({});
  // Works on path, not on the value of the variable, so the /dev/zero case leaves the device
  // alone. Errors for a path that was never created are ignored.
  std::remove(path.c_str());
  ::rmdir(path.c_str());
  ::unsetenv("EVOFIT_SECRET");
  ::unsetenv("EVOFIT_SECRET_FILE");
  EXPECT_EQ(ok, c.ok) << error;
  if (c.errorPart) {
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
  }
  EXPECT_EQ(s.present, c.present);
  EXPECT_EQ(!warnings.empty(), c.warns);
  if (c.present) {
    EXPECT_EQ(s.bytes, c.expected);
  }
  // No warning may quote the secret. Cases that expect none search for the byte 1 instead, because
  // find cannot take a null pointer.
  for (const auto& w : warnings) EXPECT_EQ(w.find(c.expected ? c.expected : "\x01"), std::string::npos) << "secret logged";
}

// Mode 0644 is what makes FileReadableByOthers warn. EmptyFile holds a single newline, which is
// dropped before the check for emptiness.
const secretCase secretCases[] = {
    {"Unset", nullptr, nullptr, 0600, true, false, false, nullptr},
    {"Environment", "s3cret", nullptr, 0600, true, true, false, "s3cret"},
    {"EmptyEnvironmentMeansUnset", "", nullptr, 0600, true, false, false, nullptr},
    {"PrivateFile", nullptr, "from-file\n", 0600, true, true, false, "from-file"},
    {"FileReadableByOthers", nullptr, "from-file", 0644, true, true, true, "from-file"},
    {"EnvironmentBeforeFile", "env-wins", "from-file", 0600, true, true, false, "env-wins"},
    {"MissingFile", nullptr, "<missing>", 0600, false, false, false, nullptr},
    {"EmptyFile", nullptr, "\n", 0600, false, false, false, nullptr, "the secret file is empty"},
    // A folder read as empty; /dev/zero read 11 GB in 30 s.
    {"Folder", nullptr, "<folder>", 0700, false, false, false, nullptr, "is not a regular file"},
    {"DevZero", nullptr, "<devzero>", 0600, false, false, false, nullptr, "is not a regular file"},
    {"LargerThan4KiB", nullptr, "<large>", 0600, false, false, false, nullptr, "is larger than 4096 bytes"},
};

INSTANTIATE_TEST_SUITE_P(Cases, EvofitSecretTest, ::testing::ValuesIn(secretCases),
                         [](const ::testing::TestParamInfo<secretCase>& i) { return std::string(i.param.name); });

// Servers and clients of other builds prove the secret under these labels:
// they are part of what goes over the wire.
TEST(EvofitCredentials, HandshakeLabelsOfTheWire) {
  const netCredentials c = evofitCredentials();
  EXPECT_EQ(c.labels.server, "evofit server");
  EXPECT_EQ(c.labels.client, "evofit client");
  EXPECT_EQ(c.labels.clientToServer, "evofit c2s");
  EXPECT_EQ(c.labels.serverToClient, "evofit s2c");
  // With no secret the key is still a definite text, beginning with the name given to
  // handshakeLabelsOf.
  EXPECT_EQ(handshakeKey(secretInfo(), c.labels), "evofit: no shared secret");
  EXPECT_EQ(c.secretOrigin, "EVOFIT_SECRET or EVOFIT_SECRET_FILE");
}

}  // namespace
