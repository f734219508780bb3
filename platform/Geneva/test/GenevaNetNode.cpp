// A server, client or serial run of GNetTestIndividual for the networked
// tests and the throughput benchmark.
//
//   GenevaNetNode serial|server|client [--key value ...]
//
// The server prints "PORT <port>" once it listens and, after the run,
// "RESULT best=<fitness> iterations=<n> seconds=<t>" and a "STATS ..." line;
// the serial run prints the RESULT line.  A client exits with 0 when the
// server ended the run and 1 when it gave up.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "GAsioTCPClient.hpp"
#include "GAsioTCPConsumer.hpp"
#include "GBrokerEA.hpp"
#include "GEvolutionaryAlgorithm.hpp"
#include "GIndividualBroker.hpp"
#include "GRandomFactory.hpp"
#include "GNetTestCredentials.hpp"
#include "GNetTestIndividual.hpp"

// Runs one evolution, or one worker of it, as a process of its own, so that tests and the
// benchmark can combine real servers and clients, kill them, and read their results from stdout.
// The command line becomes a settings object, which goes to one function per role. The serial and
// server roles share the set-up of the algorithm and the timed run, so equal options describe the
// same evolution with and without a network. A server has its consumer enrolled with the broker
// and its port announced before the algorithm exists; clients need that port to join.
BOOST_CLASS_EXPORT_IMPLEMENT(GenevaTest::GNetTestIndividual)

using namespace Gem::GenEvA;
using namespace GenevaTest;

namespace {

// Reads key and value pairs from argv[2] on; argv[1] is the role. A last key without a value is
// ignored: "server --port 5 --batch" has argc 5, so the loop stops at i = 4. A repeated key keeps
// its last value, which the tests use to override an earlier --wait-factor.
std::map<std::string, std::string> options(int argc, char** argv) {
  std::map<std::string, std::string> o;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k.rfind("--", 0) == 0) k = k.substr(2);
    o[k] = argv[i + 1];
  }
  return o;
}

// Typed look-ups with a default for each use. Keys are stored without their dashes, and nothing
// reports an unknown one, so a misspelt option leaves the default in force.
struct settings {
  std::map<std::string, std::string> o;
  // The default stands in for a missing key only; text that is not a number gives 0, as atol does.
  long num(const std::string& k, long d) const {
    auto it = o.find(k);
    return it == o.end() ? d : std::atol(it->second.c_str());
  }
  double real(const std::string& k, double d) const {
    auto it = o.find(k);
    return it == o.end() ? d : std::atof(it->second.c_str());
  }
  std::string str(const std::string& k, const std::string& d) const {
    auto it = o.find(k);
    return it == o.end() ? d : it->second;
  }
};

// Peak resident memory of this process in kB as Linux reports it, or -1 where the file or the
// entry does not exist. The offset 6 skips "VmHWM:", and atol skips the blanks after it.
long highWaterMarkKB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Adds the parents first, then sets the population size, which includes them: the defaults 20 and
// 2 leave 18 children per generation. Callers set the random seed before this.
void configure(GEvolutionaryAlgorithm& ea, const settings& s) {
  const auto nParents = static_cast<std::size_t>(s.num("parents", 2));
  for (std::size_t i = 0; i < nParents; ++i) {
    boost::shared_ptr<GNetTestIndividual> ind(
        new GNetTestIndividual(static_cast<TestFunction>(s.num("function", SPHERE)),
                               static_cast<std::size_t>(s.num("dim", 8)), s.real("busy", 0.),
                               static_cast<std::size_t>(s.num("payload", 0))));
    ind->setProcessingCycles(static_cast<boost::uint32_t>(s.num("cycles", 1)));
    ea.push_back(ind);
  }
  ea.setPopulationSize(static_cast<std::size_t>(s.num("population", 20)), nParents);
  ea.setMaxIteration(static_cast<boost::uint32_t>(s.num("iterations", 20)));
  ea.setReportIteration(0);
  ea.setSortingScheme(static_cast<sortingMode>(s.num("sorting", MUPLUSNU)));
}

// Times optimize() alone, so process start and the wait for clients do not count. Seventeen
// significant digits bring a double back exactly, which tests comparing two runs to the last bit
// rely on. The iteration printed is one less than the number asked for: a run with --iterations 60
// is expected to report 59.
int runAlgorithm(GEvolutionaryAlgorithm& ea, const settings& s) {
  const auto t0 = std::chrono::steady_clock::now();
  ea.optimize(0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("RESULT best=%.17g iterations=%u seconds=%.6f\n", ea.getBestFitness(), ea.getIteration(), seconds);
  return 0;
}

int serial(const settings& s) {
  GRANDOMFACTORY->setSeed(static_cast<boost::uint64_t>(s.num("seed", 1)));
  GEvolutionaryAlgorithm ea;
  configure(ea, s);
  const int rc = runAlgorithm(ea, s);
  std::fflush(stdout);
  return rc;
}

// Fills the process-wide plan, so it has to run before the first evaluation. An unknown fault name
// means no fault. The tests pass --fault-at 0 for a fault that is to hit every evaluation.
void setFaultPlan(const settings& s) {
  faultPlan& plan = processFaultPlan();
  const std::string fault = s.str("fault", "none");
  plan.fault = fault == "die" ? evaluationFault::DIE
             : fault == "stall" ? evaluationFault::STALL
             : fault == "throw" ? evaluationFault::THROW
             : fault == "nan" ? evaluationFault::NOT_A_NUMBER
             : fault == "slow" ? evaluationFault::SLOW
             : fault == "lie" ? evaluationFault::LIE
             : fault == "sabotage" ? evaluationFault::SABOTAGE
             : fault == "-inf" ? evaluationFault::MINUS_INFINITY
                                : evaluationFault::NONE;
  plan.faultAt = s.num("fault-at", 1);
}

int server(const settings& s) {
  setFaultPlan(s);  // the server's own evaluations may fail as well
  GRANDOMFACTORY->setSeed(static_cast<boost::uint64_t>(s.num("seed", 1)));
  // Port 0 lets the system choose a free port, so servers running side by side do not collide.
  boost::shared_ptr<GAsioTCPConsumer> gatc(new GAsioTCPConsumer(static_cast<unsigned short>(s.num("port", 0)), 0, s.str("listen", "127.0.0.1"), testCredentials()));
  gatc->setSerializationMode(static_cast<serializationMode>(s.num("mode", TEXTSERIALIZATION)));
  gatc->setHandshakeTimeout(std::chrono::milliseconds(s.num("handshake-ms", 10000)));
  gatc->setWorkWindow(static_cast<std::size_t>(s.num("window", 2)));
  GINDIVIDUALBROKER->enrol(gatc);
  std::printf("PORT %u\n", static_cast<unsigned>(gatc->getPort()));
  // Stdout into a pipe is block buffered. Without this flush the parent would not see the port,
  // while the server below waits for clients that need it.
  std::fflush(stdout);

  // Optionally wait for a number of clients, so that all take part.
  const auto expected = static_cast<std::size_t>(s.num("expect-clients", 0));
  // After 30 seconds the run starts with however many clients are there; the default of 0 expected
  // clients skips the wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (gatc->connectedClients() < expected && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Optionally give misbehaving peers a moment to try their luck first.
  std::this_thread::sleep_for(std::chrono::milliseconds(s.num("start-delay-ms", 0)));

  GBrokerEA ea;
  ea.setWaitFactor(static_cast<boost::uint32_t>(s.num("wait-factor", 5)));
  ea.setMinimumTimeout(std::chrono::milliseconds(s.num("min-timeout-ms", 1000)));
  ea.setWaitLogInterval(std::chrono::milliseconds(s.num("wait-log-ms", 10000)));
  ea.setBatchSize(static_cast<boost::uint32_t>(s.num("batch", 0)));
  ea.setMaxEvaluationFailures(static_cast<boost::uint32_t>(s.num("max-failures", 3)));
  configure(ea, s);
  runAlgorithm(ea, s);
  const consumerStatistics c = gatc->getStatistics();
  const brokerStatistics b = GINDIVIDUALBROKER->getStatistics();
  // Tests look these values up by key, so keep the names, and keep the arguments in the order of
  // the format. Two keys are easily confused: droppedByBroker is the broker's count, dropped the
  // consumer's.
  std::printf(
      "STATS prototypeFrames=%llu prototypeBytes=%llu generationFrames=%llu generationBytes=%llu workFrames=%llu "
      "workItems=%llu workBytes=%llu resultFrames=%llu resultItems=%llu resultBytes=%llu batches=%llu refused=%llu "
      "handedOut=%llu accepted=%llu discarded=%llu requeuedTimeout=%llu requeuedLost=%llu "
      "failures=%llu nonFinite=%llu refuted=%llu redone=%llu droppedByBroker=%llu settledHere=%llu dropped=%llu "
      "authenticated=%llu "
      "hwmKB=%ld\n",
      (unsigned long long)c.prototypeFrames, (unsigned long long)c.prototypeBytes,
      (unsigned long long)c.generationFrames, (unsigned long long)c.generationBytes, (unsigned long long)c.workFrames,
      (unsigned long long)c.workItems, (unsigned long long)c.workBytes, (unsigned long long)c.resultFrames,
      (unsigned long long)c.resultItems, (unsigned long long)c.resultBytes, (unsigned long long)b.batches,
      (unsigned long long)b.refused,
      (unsigned long long)b.handedOut, (unsigned long long)b.accepted, (unsigned long long)b.discarded,
      (unsigned long long)b.requeuedTimeout, (unsigned long long)b.requeuedLost, (unsigned long long)b.failures, (unsigned long long)b.nonFinite,
      (unsigned long long)b.refuted, (unsigned long long)b.redone, (unsigned long long)b.droppedClients,
      (unsigned long long)b.settledHere,
      (unsigned long long)c.droppedPeers, (unsigned long long)c.authenticatedPeers, highWaterMarkKB());
  // Sends the results out before the shutdown, so that they do not depend on how it goes.
  std::fflush(stdout);
  gatc->shutdown();
  return 0;
}

int client(const settings& s) {
  setFaultPlan(s);
  GAsioTCPClient client(s.str("ip", "127.0.0.1"), s.str("port", "10000"), testCredentials());
  client.setMaxStalls(static_cast<std::uint32_t>(s.num("stalls", 0)));
  client.setStallTimeout(std::chrono::milliseconds(s.num("stall-ms", 10000)));
  // Attempts and total waiting time are separate limits, and the first one reached ends the
  // client. Against a server that accepts but never answers, the time runs out first: with 100
  // attempts and 2500 ms the tests expect it to give up after one.
  client.setMaxConnectionAttempts(static_cast<std::uint32_t>(s.num("attempts", 100)));
  client.setConnectionPause(std::chrono::milliseconds(s.num("pause-ms", 500)));
  client.setMaxConnectionWait(std::chrono::milliseconds(s.num("max-wait-ms", 60000)));
  client.returnResultIfUnsuccessful(s.num("return-regardless", 1) != 0);
  const bool ok = client.run();
  std::printf("CLIENT evaluated=%llu ok=%d\n", (unsigned long long)client.nEvaluated(), ok ? 1 : 0);
  std::fflush(stdout);
  return ok ? 0 : 1;
}

} // namespace

// Exit code 2 means a wrong command line. Code 1 stands for an exception as well as for a client
// that gave up, so only stderr tells these apart.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: GenevaNetNode serial|server|client [--key value ...]" << std::endl;
    return 2;
  }
  settings s{options(argc, argv)};
  const std::string role = argv[1];
  try {
    if (role == "serial") return serial(s);
    if (role == "server") return server(s);
    if (role == "client") return client(s);
  } catch (const std::exception& e) {
    std::cerr << "GenevaNetNode: " << e.what() << std::endl;
    return 1;
  }
  std::cerr << "unknown role " << role << std::endl;
  return 2;
}
