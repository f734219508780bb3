// evofit networked, as a user runs it: one server (-p 2 -s) and client
// processes (-p 2) on 127.0.0.1, with a small generated sample.  The server
// picks a free port (--port 0) and names it in its log; every process runs
// under `timeout`, and the tests wait for each of them with a time limit.
#include "Utils/testing/RunProgram.hh"

#include "Examples/evoPbarpToOmegaPi/testing/EvofitProcessTestSupport.hh"

#include "GNetRawPeer.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef std::chrono::steady_clock Clock;

using evofit_test::contains;
using evofit_test::exists;
using evofit_test::readFile;

// A shell command line run as a child process in a process group of its
// own, with its output in a file; signals go to the whole group (the
// program and the `timeout` that watches it).  Killed and reaped when it
// goes out of scope.
class Process {
public:
  Process(const std::string& commandLine, const std::string& outputFile) : _output(outputFile) {
    _pid = fork();
    if (_pid == 0) {
      setpgid(0, 0);
      const int fd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      dup2(fd, 2);
      execl("/bin/sh", "sh", "-c", commandLine.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(_pid, _pid);  // also here, so that the group exists before any signal
  }
  ~Process() {
    if (running()) {
      kill(-_pid, SIGKILL);
      waitpid(_pid, &_status, 0);
    }
    std::remove(_output.c_str());
  }
  bool running() {
    if (!_done && waitpid(_pid, &_status, WNOHANG) == _pid) _done = true;
    return !_done;
  }
  // Waits up to the limit; true if the process has ended.
  bool wait(std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    while (running() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !running();
  }
  // Waits until the output holds text (false after the limit or the end).
  bool waitFor(const std::string& text, std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      if (contains(output(), text)) return true;
      if (!running()) return contains(output(), text);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  void signal(int sig) { kill(-_pid, sig); }
  int exitCode() const { return _done && WIFEXITED(_status) ? WEXITSTATUS(_status) : -1; }
  std::string output() const { return readFile(_output); }

private:
  pid_t _pid = -1;
  int _status = 0;
  bool _done = false;
  std::string _output;
};

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
unsigned short unusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// The best fitness of the last report of a run's log.
double lastBestFitness(const std::string& output) {
  const size_t p = output.rfind(": logLh = ");
  return p == std::string::npos ? 0. : std::atof(output.c_str() + p + 10);
}

const char* secret = "evofit-test-secret";

// A source tree with the particle table and a small sample at 600 MeV/c,
// shared by the tests; each test has a work folder for the server and one
// for each client.
class EvofitNet : public testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_TRUE(evofit_test::makeSampleTree("evofitNet", source)); }
  static void TearDownTestSuite() { std::system(("rm -rf " + source).c_str()); }

  void SetUp() override {
    char folder[] = "/tmp/evofitNetWorkXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    work = folder;
  }
  void TearDown() override { std::system(("rm -rf " + work).c_str()); }

  // A folder under the work folder with the configuration file of a short
  // run; configLines replace the settings of the same names.
  std::string folderWithConfig(const std::string& name, const std::string& configLines) {
    const std::string dir = work + "/" + name;
    mkdir(dir.c_str(), 0700);
    std::map<std::string, std::string> settings{{"populationSize", "16"}, {"nParents", "2"},
                                                {"maxIterations", "6"},   {"jMax", "1"},
                                                {"errLogMode", "0"},      {"seed", "5"}};
    std::istringstream lines(configLines);
    for (std::string line; std::getline(lines, line);) {
      const size_t eq = line.find(" = ");
      if (eq != std::string::npos) settings[line.substr(0, eq)] = line.substr(eq + 3);
    }
    std::ofstream config(dir + "/run.cfg");
    for (const auto& s : settings) config << s.first << " = " << s.second << "\n";
    return dir;
  }

  // evofit in its folder; the environment holds only the given secret.
  std::unique_ptr<Process> start(const std::string& dir, const std::string& args, const std::string& secretValue,
                                 bool withSourceTree, bool withConfig = true) {
    const std::string env = std::string("env -u EVOFIT_SECRET -u EVOFIT_SECRET_FILE -u CMAKE_SOURCE_DIR ") +
                            (secretValue.empty() ? "" : "EVOFIT_SECRET=" + secretValue + " ") +
                            (withSourceTree ? "CMAKE_SOURCE_DIR=" + source + " " : "");
    return std::unique_ptr<Process>(new Process("cd " + dir + " && exec " + env + "timeout 120 " EVOFIT_EXE +
                                                    std::string(withConfig ? " -c run.cfg " : " ") + args,
                                                dir + ".log"));
  }

  std::unique_ptr<Process> startServer(const std::string& configLines, const std::string& args = "") {
    serverDir = folderWithConfig("server", configLines);
    std::unique_ptr<Process> server =
        start(serverDir, "-p 2 -s --ip 127.0.0.1 --port 0 " + args, secret, true);
    port = 0;
    if (server->waitFor("listening on 127.0.0.1 port ", std::chrono::seconds(60))) {
      const std::string out = server->output();
      const size_t p = out.find("listening on 127.0.0.1 port ");
      if (p != std::string::npos) port = static_cast<unsigned short>(std::atoi(out.c_str() + p + 28));
    }
    return server;
  }

  // A client in a folder of its own, without the source tree (and, if
  // asked, without a configuration file).
  std::unique_ptr<Process> startClient(const std::string& name, const std::string& secretValue = secret,
                                       bool withConfig = true) {
    const std::string dir = folderWithConfig(name, "");
    if (!withConfig) std::remove((dir + "/run.cfg").c_str());
    return start(dir, "-p 2 --ip 127.0.0.1 --port " + std::to_string(port), secretValue, false, withConfig);
  }

  // A serial run of the same settings, for comparison.
  ProgramRun serialRun(const std::string& configLines) {
    const std::string dir = folderWithConfig("serial", configLines);
    return runProgram("cd " + dir + " && env CMAKE_SOURCE_DIR=" + source + " timeout 120 " EVOFIT_EXE +
                      " -c run.cfg -p 0 2>&1");
  }

  static std::string source;
  std::string work, serverDir;
  unsigned short port = 0;
};
std::string EvofitNet::source;

// The server's result files and a client that used no input and wrote no file.
void expectCompleteServerRun(Process& server, const std::string& serverDir) {
  ASSERT_TRUE(server.wait(std::chrono::seconds(100))) << server.output();
  EXPECT_EQ(server.exitCode(), 0) << server.output();
  for (const char* file : {"/result.C", "/result.csv", "/OmegaPi0Fit_jmax1_mom600.root", "/OmegaPi0Fit_jmax1_mom600.json"})
    EXPECT_TRUE(exists(serverDir + file)) << file;
  EXPECT_TRUE(contains(server.output(), "INFO: Done ...\n"));
}

void expectCompleteClientRun(Process& client, const std::string& dir) {
  ASSERT_TRUE(client.wait(std::chrono::seconds(30))) << client.output();
  EXPECT_EQ(client.exitCode(), 0) << client.output();
  const std::string out = client.output();
  EXPECT_TRUE(contains(out, "INFO: connected to the server 127.0.0.1:")) << out;
  EXPECT_TRUE(contains(out, "INFO: the server ended the run; this client evaluated ")) << out;
  EXPECT_TRUE(contains(out, "INFO: Done ...\n")) << out;
  EXPECT_FALSE(contains(out, "Maximum spin content: ")) << out;
  EXPECT_FALSE(exists(dir + "/result.C"));
  EXPECT_FALSE(exists(dir + "/result.C.part"));
}

struct NetKind {
  const char* name;
  int serMode;
  bool fullArchive;
};

class EvofitNetKinds : public EvofitNet, public testing::WithParamInterface<NetKind> {};

// The third client runs without a configuration file.
TEST_P(EvofitNetKinds, ServerWithThreeClientsGivesTheSerialResult) {
  // Long enough for all three clients to join before the run ends.
  const std::string settings = "maxIterations = 300\n";
  std::unique_ptr<Process> server = startServer(settings + (GetParam().fullArchive ? "fullArchive = true" : ""),
                                                "--serMode " + std::to_string(GetParam().serMode));
  ASSERT_NE(port, 0) << server->output();
  std::vector<std::unique_ptr<Process> > clients;
  for (int i = 0; i < 3; ++i) clients.push_back(startClient("client" + std::to_string(i), secret, i < 2));
  expectCompleteServerRun(*server, serverDir);
  for (int i = 0; i < 3; ++i) expectCompleteClientRun(*clients[i], work + "/client" + std::to_string(i));
  const std::string out = server->output();
  EXPECT_TRUE(contains(out, "INFO: full archive of the run's individuals: ")) << out;
  EXPECT_TRUE(contains(out, "INFO: network: 3 clients, 0 dropped; 3 full archives of ")) << out;
  // The result is not taken on the clients' word: the server evaluates the
  // last parents itself (and would say where a client's value differs).
  EXPECT_TRUE(contains(out, "parents of the last generation itself: the same values as the clients'")) << out;
  EXPECT_TRUE(contains(clients[2]->output(), "client without ./GOmegaPiProject.cfg: the defaults apply"))
      << clients[2]->output();
  // The reports count what the clients evaluate.
  EXPECT_FALSE(contains(out, ", 0 evaluations/s")) << out;

  // The server breeds with the serial run's random streams, and a client's
  // likelihood rebuilt from the archive computes the same values: the same
  // settings give the serial run's best individual.
  const ProgramRun serial = serialRun(settings);
  ASSERT_EQ(serial.status, 0) << serial.output;
  const double best = lastBestFitness(out), serialBest = lastBestFitness(serial.output);
  EXPECT_NE(best, 0.);
  EXPECT_DOUBLE_EQ(best, serialBest) << out;
  const std::string json = readFile(serverDir + "/OmegaPi0Fit_jmax1_mom600.json");
  const std::string serialJson = readFile(work + "/serial/OmegaPi0Fit_jmax1_mom600.json");
  const size_t values = json.find("\"values\""), serialValues = serialJson.find("\"values\"");
  ASSERT_NE(values, std::string::npos) << json;
  EXPECT_EQ(json.substr(values, json.find(']', values) - values),
            serialJson.substr(serialValues, serialJson.find(']', serialValues) - serialValues));
}

INSTANTIATE_TEST_SUITE_P(Kinds, EvofitNetKinds,
                         testing::Values(NetKind{"Text", 0, false}, NetKind{"Xml", 1, false},
                                         NetKind{"Binary", 2, false}, NetKind{"BinaryFull", 2, true},
                                         NetKind{"TextFull", 0, true}),
                         [](const testing::TestParamInfo<NetKind>& info) { return std::string(info.param.name); });

// The global search (stall test, restarts from fresh points, niching) runs
// on the server: with two clients it gives the serial run's result files.
TEST_F(EvofitNet, GlobalSearchGivesTheSerialResult) {
  const std::string search =
      "maxIterations = 40\nstallGenerations = 3\nstallTolerance = 0.01\nmaxRestarts = 4\nnicheRadius = 0.1\n"
      "migradPolish = true\nstallEpochs = 2\n";
  std::unique_ptr<Process> server = startServer(search);
  ASSERT_NE(port, 0) << server->output();
  std::unique_ptr<Process> first = startClient("first"), second = startClient("second");
  expectCompleteServerRun(*server, serverDir);
  expectCompleteClientRun(*first, work + "/first");
  expectCompleteClientRun(*second, work + "/second");
  EXPECT_TRUE(contains(server->output(), " restarts), ")) << server->output();
  EXPECT_FALSE(contains(server->output(), "(0 restarts)")) << server->output();
  EXPECT_TRUE(contains(server->output(), " Migrad runs from the distinct parents of the stalled epochs ("))
      << server->output();
  const ProgramRun serial = serialRun(search);
  ASSERT_EQ(serial.status, 0) << serial.output;
  EXPECT_EQ(readFile(serverDir + "/OmegaPi0Fit_jmax1_mom600.json"),
            readFile(work + "/serial/OmegaPi0Fit_jmax1_mom600.json"));
  EXPECT_EQ(readFile(serverDir + "/result.csv"), readFile(work + "/serial/result.csv"));
}

// Weighted data: the weights travel to the clients in the compact archive,
// and the server's result files are the serial run's.
TEST_F(EvofitNet, WeightedSamplesGiveTheSerialResult) {
  std::ifstream data(source + "/Examples/pbarpToOmegaPi/data/510_0600.dat");
  size_t lines = 0;
  for (std::string line; std::getline(data, line);) lines += line.empty() ? 0 : 1;
  const std::string weights = work + "/sideband.weights";
  {
    std::ofstream out(weights);
    for (size_t i = 0; i < lines / 3; ++i) out << (i % 4 == 1 ? "-0.5" : "1") << "\n";
  }
  const std::string settings = "maxIterations = 40\ndataWeights = " + weights + "\n";
  std::unique_ptr<Process> server = startServer(settings);
  ASSERT_NE(port, 0) << server->output();
  std::unique_ptr<Process> first = startClient("first"), second = startClient("second");
  expectCompleteServerRun(*server, serverDir);
  expectCompleteClientRun(*first, work + "/first");
  expectCompleteClientRun(*second, work + "/second");
  const ProgramRun serial = serialRun(settings);
  ASSERT_EQ(serial.status, 0) << serial.output;
  const std::string json = readFile(serverDir + "/OmegaPi0Fit_jmax1_mom600.json");
  EXPECT_TRUE(contains(json, "\"weightSubtracted\"")) << json;
  EXPECT_EQ(json, readFile(work + "/serial/OmegaPi0Fit_jmax1_mom600.json"));
}

TEST_F(EvofitNet, ClientKilledMidRunDoesNotStopTheRun) {
  // Long enough that the kill falls inside the run.
  std::unique_ptr<Process> server = startServer("maxIterations = 3000\nreportIteration = 1\n");
  ASSERT_NE(port, 0) << server->output();
  std::unique_ptr<Process> doomed = startClient("doomed");
  std::unique_ptr<Process> survivor = startClient("survivor");
  ASSERT_TRUE(server->waitFor("\n20: logLh = ", std::chrono::seconds(60))) << server->output();
  doomed->signal(SIGKILL);
  ASSERT_TRUE(doomed->wait(std::chrono::seconds(5)));
  expectCompleteServerRun(*server, serverDir);
  expectCompleteClientRun(*survivor, work + "/survivor");
  const std::string out = server->output();
  EXPECT_TRUE(contains(out, "\n2999: logLh = ")) << "the run did not reach its last iteration";
  EXPECT_FALSE(contains(out, "\n2999: logLh = nan"));
  // The server noticed the loss and says whose it was.
  EXPECT_TRUE(contains(out, "WARN: /evofitMain.cc:")) << out;
  EXPECT_TRUE(contains(out, ": client 127.0.0.1:")) << out;
}

TEST_F(EvofitNet, ClientWithTheWrongSecretIsRefusedAndTheRunGoesOn) {
  std::unique_ptr<Process> server = startServer("");
  ASSERT_NE(port, 0) << server->output();
  std::unique_ptr<Process> impostor = startClient("impostor", "not-the-secret");
  ASSERT_TRUE(impostor->wait(std::chrono::seconds(30))) << impostor->output();
  EXPECT_EQ(impostor->exitCode(), 1);
  const std::string refused = impostor->output();
  EXPECT_TRUE(contains(refused, "WARN: /evofitMain.cc:")) << refused;
  EXPECT_TRUE(contains(refused, "authentication failed")) << refused;
  EXPECT_TRUE(contains(refused, "ALERT: /evofitMain.cc:")) << refused;
  EXPECT_FALSE(exists(work + "/impostor/result.C"));
  ASSERT_TRUE(server->waitFor("WARN: /evofitMain.cc:", std::chrono::seconds(10))) << server->output();
  EXPECT_TRUE(contains(server->output(), "client 127.0.0.1:")) << server->output();

  std::unique_ptr<Process> client = startClient("client");
  expectCompleteServerRun(*server, serverDir);
  expectCompleteClientRun(*client, work + "/client");
}

// A client that holds the secret and lies beside an honest one, for every
// individual: a fitness of -1e9 (it joins first and reconnects after each
// drop), NaN, a failure, or parameters where only a fitness may come back.
// Its claims never become parents: the server drops it and names it, and
// the run gives the serial run's result files.
struct Lie {
  const char* name;
  bool liarFirst;
  Gem::GenEvA::wire::resultKind kind;
  double fitness;
  const char* dropReason;
};

class EvofitLies : public EvofitNet, public testing::WithParamInterface<Lie> {};

TEST_P(EvofitLies, DoNotSteerTheRun) {
  const Lie& lie = GetParam();
  // Long enough for a liar that joins second to meet its drop.
  const std::string settings = "maxIterations = 400\n";
  std::unique_ptr<Process> server = startServer(settings);
  ASSERT_NE(port, 0) << server->output();
  std::unique_ptr<Process> honest;
  if (!lie.liarFirst) {
    honest = startClient("honest");
    ASSERT_TRUE(server->waitFor("INFO: client 127.0.0.1:", std::chrono::seconds(60))) << server->output();
  }
  const unsigned short serverPort = port;
  auto liar = std::async(std::launch::async, [serverPort, lie] {
    return GenevaTest::answerEveryItem(
        serverPort, secret, Gem::GenEvA::wire::handshakeLabelsOf("evofit"),
        [lie](const Gem::GenEvA::wire::batchItem& it) {
          Gem::GenEvA::wire::resultItem r;
          r.id = it.id;
          r.kind = lie.kind;
          r.fitness = lie.fitness;
          if (lie.kind != Gem::GenEvA::wire::resultKind::FITNESS) r.bytes = "not evaluated";
          return r;
        },
        20);
  });
  ASSERT_TRUE(server->waitFor("dropping client 127.0.0.1:", std::chrono::seconds(60))) << server->output();
  if (lie.liarFirst) honest = startClient("honest");
  expectCompleteServerRun(*server, serverDir);
  expectCompleteClientRun(*honest, work + "/honest");
  EXPECT_GE(liar.get(), 1);
  const std::string out = server->output();
  EXPECT_TRUE(contains(out, lie.dropReason)) << out;
  EXPECT_FALSE(contains(out, "ranked worst")) << out;
  EXPECT_FALSE(contains(out, "e+09")) << out;
  EXPECT_FALSE(contains(out, "-1000000000 (")) << out;
  const ProgramRun serial = serialRun(settings);
  ASSERT_EQ(serial.status, 0) << serial.output;
  EXPECT_DOUBLE_EQ(lastBestFitness(out), lastBestFitness(serial.output)) << out;
  EXPECT_EQ(readFile(serverDir + "/result.csv"), readFile(work + "/serial/result.csv"));
  const std::string json = readFile(serverDir + "/OmegaPi0Fit_jmax1_mom600.json");
  EXPECT_FALSE(contains(json, "-1000000000")) << json;
  EXPECT_FALSE(contains(json, "e+09")) << json;
  const std::string serialJson = readFile(work + "/serial/OmegaPi0Fit_jmax1_mom600.json");
  const size_t values = json.find("\"values\""), serialValues = serialJson.find("\"values\"");
  ASSERT_NE(values, std::string::npos) << json;
  EXPECT_EQ(json.substr(values, json.find(']', values) - values),
            serialJson.substr(serialValues, serialJson.find(']', serialValues) - serialValues));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EvofitLies,
    testing::Values(Lie{"FarTooGoodFitness", true, Gem::GenEvA::wire::resultKind::FITNESS, -1e9,
                        "it returned the fitness -1000000000 for an individual whose fitness is "},
                    Lie{"NotANumber", true, Gem::GenEvA::wire::resultKind::FITNESS,
                        std::numeric_limits<double>::quiet_NaN(), "by the server's own evaluation"},
                    Lie{"Failed", true, Gem::GenEvA::wire::resultKind::FAILED, 0.,
                        "its evaluation failed for an individual whose fitness is "},
                    Lie{"Parameters", false, Gem::GenEvA::wire::resultKind::PARAMETERS, 0.,
                        "refused parameters: "}),
    [](const testing::TestParamInfo<Lie>& info) { return std::string(info.param.name); });

TEST_F(EvofitNet, ServerOnATakenPortEndsWithStatusOne) {
  std::unique_ptr<Process> first = startServer("");
  ASSERT_NE(port, 0) << first->output();
  const std::string dir = folderWithConfig("second", "");
  std::unique_ptr<Process> second =
      start(dir, "-p 2 -s --ip 127.0.0.1 --port " + std::to_string(port), secret, true);
  ASSERT_TRUE(second->wait(std::chrono::seconds(60))) << second->output();
  EXPECT_EQ(second->exitCode(), 1);
  EXPECT_TRUE(contains(second->output(), "ALERT: /evofitMain.cc:")) << second->output();
  EXPECT_TRUE(contains(second->output(), "cannot listen on port " + std::to_string(port))) << second->output();
  EXPECT_FALSE(exists(dir + "/result.C"));
}

TEST_F(EvofitNet, ClientWithoutServerGivesUpWithStatusOne) {
  port = unusedPort();
  std::unique_ptr<Process> client = startClient("alone");
  // 100 attempts, half a second apart.
  ASSERT_TRUE(client->wait(std::chrono::seconds(100))) << client->output();
  EXPECT_EQ(client->exitCode(), 1);
  const std::string out = client->output();
  EXPECT_TRUE(contains(out, "WARN: /evofitMain.cc:")) << out;
  EXPECT_TRUE(contains(out, "client gives up after 100 failed connection attempts to 127.0.0.1:" +
                                std::to_string(port)))
      << out;
  EXPECT_TRUE(contains(out, "ALERT: /evofitMain.cc:")) << out;
  EXPECT_FALSE(exists(work + "/alone/result.C"));
}

}  // namespace
