// The networked evolution strategy: frame protocol, own-part archives, and
// servers and clients as real processes on 127.0.0.1 (GenevaNetNode).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "GArchiveT.hpp"
#include "GLogHook.hpp"
#include "GNetProtocol.hpp"
#include "GPlainState.hpp"
#include "GNetTestCredentials.hpp"
#include "GNetTestIndividual.hpp"
#include "GNetTestProcess.hpp"
#include "GNetRawPeer.hpp"

BOOST_CLASS_EXPORT_IMPLEMENT(GenevaTest::GNetTestIndividual)

using namespace Gem::GenEvA;
using namespace Gem::GenEvA::wire;
using namespace GenevaTest;
using GenevaTest::clock_type;
using GenevaTest::process;

namespace {

std::vector<std::string> runArgs(const std::string& role, const std::vector<std::string>& extra) {
  std::vector<std::string> a{role};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

double serialBest(const std::vector<std::string>& runSettings) {
  process serial(runArgs("serial", runSettings));
  EXPECT_TRUE(serial.wait(std::chrono::seconds(60)));
  return number(fields(serial.out(), "RESULT"), "best");
}

std::string headerBytes(const frameHeader& h) {
  const auto b = encodeHeader(h);
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// An authenticated peer that takes one batch (with onlyChildren, the first
// one of children) and answers it with what answer makes of the batch's
// items (the whole RESULT payload).  Returns whether the server then hung up.
bool answerWorkWith(unsigned short port, const std::string& secret, bool spoilTag,
                    const std::function<std::string(const std::vector<batchItem>&)>& answer,
                    bool onlyChildren = false) {
  rawPeer p(port);
  if (!p.connected() || !p.handshake(secret)) return false;
  frameHeader h, ready;
  ready.type = frameType::READY;
  std::string payload;
  if (!p.write(p.tagged(ready, ""))) return false;
  if (!p.readFrame(h, payload) || h.type != frameType::PROTOTYPE) return false;
  if (!p.write(p.tagged(ready, toString(sha256(payload.data(), payload.size()))))) return false;
  std::vector<batchItem> items;
  for (;;) {
    if (!p.readFrame(h, payload)) return false;
    if (h.type == frameType::GENERATION) continue;
    if (h.type != frameType::WORK) return false;
    std::string why;
    if (!decodeBatch(payload.data(), payload.size(), items, why)) return false;
    if (!onlyChildren) break;
    bool children = true;
    for (const batchItem& it : items) children = children && it.kind == itemKind::BREED;
    if (children) break;
    // The parents' evaluations are declined, as a client that cannot evaluate would.
    std::vector<resultItem> declined(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      declined[i].id = items[i].id;
      declined[i].kind = resultKind::FAILED;
      declined[i].bytes = "declined";
    }
    frameHeader answerHeader = h;
    answerHeader.type = frameType::RESULT;
    if (!p.write(p.tagged(answerHeader, encodeResults(0., declined)))) return false;
  }
  frameHeader result = h;
  result.type = frameType::RESULT;
  if (!p.write(p.tagged(result, answer(items), spoilTag))) return false;
  return p.closedByServer();
}

// Bytes that no decoder could make sense of.
std::string garbageAnswer(const std::vector<batchItem>&) { return std::string(64, '\x7f'); }

// ---------------------------------------------------------------------------
// Frame headers

struct headerCase {
  const char* name;
  receiver side;
  bool authenticated;
  frameHeader header;
  int patchOffset;  // -1: none
  std::uint8_t patchValue;
  bool accepted;
};

frameHeader make(frameType t, std::uint64_t len, std::uint8_t mode = NOMODE) {
  frameHeader h;
  h.type = t;
  h.payloadLength = len;
  h.mode = mode;
  h.id = 7;
  h.generation = 3;
  return h;
}

void PrintTo(const headerCase& c, std::ostream* os) { *os << c.name; }

class FrameHeaderTest : public ::testing::TestWithParam<headerCase> {};

TEST_P(FrameHeaderTest, DecodesOrRejects) {
  const headerCase& c = GetParam();
  auto bytes = encodeHeader(c.header);
  if (c.patchOffset >= 0) bytes[static_cast<std::size_t>(c.patchOffset)] = c.patchValue;
  frameHeader out;
  const auto err = decodeHeader(bytes.data(), c.side, c.authenticated, frameLimits(), out);
  EXPECT_EQ(!err, c.accepted) << (err ? *err : std::string("accepted"));
  if (c.accepted) {
    EXPECT_EQ(out.type, c.header.type);
    EXPECT_EQ(out.payloadLength, c.header.payloadLength);
    EXPECT_EQ(out.id, c.header.id);
    EXPECT_EQ(out.generation, c.header.generation);
  }
}

const std::uint64_t TENGB = 10ull * 1000 * 1000 * 1000;
const headerCase headerCases[] = {
    {"Hello", receiver::SERVER, false, make(frameType::HELLO, NONCESIZE), -1, 0, true},
    {"HelloTooLong", receiver::SERVER, false, make(frameType::HELLO, NONCESIZE + 1), -1, 0, false},
    {"HelloTenGB", receiver::SERVER, false, make(frameType::HELLO, TENGB), -1, 0, false},
    {"ResultBeforeAuth", receiver::SERVER, false, make(frameType::RESULT, 10, BINARYSERIALIZATION), -1, 0, false},
    {"ReadyBeforeAuth", receiver::SERVER, false, make(frameType::READY, 0), -1, 0, false},
    {"Challenge", receiver::CLIENT, false, make(frameType::CHALLENGE, NONCESIZE + TAGSIZE), -1, 0, true},
    {"BadMagic", receiver::SERVER, false, make(frameType::HELLO, NONCESIZE), 0, 'X', false},
    {"BadVersion", receiver::SERVER, false, make(frameType::HELLO, NONCESIZE), 4, 1, false},
    {"ReservedSet", receiver::SERVER, false, make(frameType::HELLO, NONCESIZE), 7, 1, false},
    {"UnknownType", receiver::SERVER, true, make(frameType::READY, 0), 5, 99, false},
    {"TypeZero", receiver::SERVER, true, make(frameType::READY, 0), 5, 0, false},
    {"Result", receiver::SERVER, true, make(frameType::RESULT, 5000), -1, 0, true},
    {"ResultAtLimit", receiver::SERVER, true, make(frameType::RESULT, 64ull << 20), -1, 0, true},
    {"ResultOverLimit", receiver::SERVER, true, make(frameType::RESULT, (64ull << 20) + 1), -1, 0, false},
    {"ResultTenGB", receiver::SERVER, true, make(frameType::RESULT, TENGB), -1, 0, false},
    {"ResultWithMode", receiver::SERVER, true, make(frameType::RESULT, 20, BINARYSERIALIZATION), -1, 0, false},
    {"ReadyWithMode", receiver::SERVER, true, make(frameType::READY, 0, TEXTSERIALIZATION), -1, 0, false},
    {"ReadyHash", receiver::SERVER, true, make(frameType::READY, HASHSIZE), -1, 0, true},
    {"ReadyOddSize", receiver::SERVER, true, make(frameType::READY, 5), -1, 0, false},
    {"FitnessWrongSize", receiver::SERVER, true, make(frameType::FITNESS, 9), -1, 0, false},
    {"ResultWithoutCount", receiver::SERVER, true, make(frameType::RESULT, 11), -1, 0, false},
    {"FailedOverLimit", receiver::SERVER, true, make(frameType::FAILED, 5000), -1, 0, false},
    {"WorkToServer", receiver::SERVER, true, make(frameType::WORK, 100, TEXTSERIALIZATION), -1, 0, false},
    {"HelloAfterAuth", receiver::SERVER, true, make(frameType::HELLO, NONCESIZE), -1, 0, false},
    {"PrototypeOneGiB", receiver::CLIENT, true, make(frameType::PROTOTYPE, 1ull << 30, BINARYSERIALIZATION), -1, 0, true},
    {"PrototypeTenGB", receiver::CLIENT, true, make(frameType::PROTOTYPE, TENGB, BINARYSERIALIZATION), -1, 0, false},
    {"Work", receiver::CLIENT, true, make(frameType::WORK, 100), -1, 0, true},
    {"WorkWithoutCount", receiver::CLIENT, true, make(frameType::WORK, 3), -1, 0, false},
    {"Generation", receiver::CLIENT, true, make(frameType::GENERATION, 1000), -1, 0, true},
    {"GenerationWithoutHash", receiver::CLIENT, true, make(frameType::GENERATION, HASHSIZE + 3), -1, 0, false},
    {"GenerationToServer", receiver::SERVER, true, make(frameType::GENERATION, 1000), -1, 0, false},
    {"ByeWithPayload", receiver::CLIENT, true, make(frameType::BYE, 1), -1, 0, false},
    {"ResultToClient", receiver::CLIENT, true, make(frameType::RESULT, 20), -1, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, FrameHeaderTest, ::testing::ValuesIn(headerCases),
                         [](const ::testing::TestParamInfo<headerCase>& i) { return std::string(i.param.name); });

// Random headers and single-byte mutations of valid ones: the decoder never
// accepts a payload over the limits, and never an unauthenticated frame
// other than the handshake's.
TEST(FrameHeaderRandom, NeverAcceptsOversizedOrUnexpectedFrames) {
  std::mt19937_64 rng(20261220);
  const frameLimits limits;
  const frameHeader valid[] = {make(frameType::HELLO, NONCESIZE), make(frameType::RESULT, 300, BINARYSERIALIZATION),
                               make(frameType::WORK, 300, TEXTSERIALIZATION), make(frameType::READY, HASHSIZE)};
  std::size_t accepted = 0;
  for (int i = 0; i < 200000; ++i) {
    std::array<std::uint8_t, HEADERSIZE> b;
    if (i % 2 == 0) {
      for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    } else {
      b = encodeHeader(valid[rng() % 4]);
      b[rng() % HEADERSIZE] = static_cast<std::uint8_t>(rng());
    }
    for (receiver side : {receiver::SERVER, receiver::CLIENT})
      for (bool authenticated : {false, true}) {
        frameHeader h;
        if (decodeHeader(b.data(), side, authenticated, limits, h)) continue;
        ++accepted;
        if (!authenticated) {
          ASSERT_EQ(h.payloadLength, handshakePayloadLength(h.type));
          ASSERT_TRUE(h.type == frameType::HELLO || h.type == frameType::RESPONSE || h.type == frameType::CHALLENGE);
        }
        ASSERT_LE(h.payloadLength, side == receiver::SERVER ? limits.result : limits.prototype);
      }
  }
  EXPECT_GT(accepted, 0u);  // the mutations do reach the accepting paths
}

// ---------------------------------------------------------------------------
// Tags and handshake proofs

TEST(FrameAuthenticator, DetectsEveryChangeReplayAndWrongDirection) {
  const std::string secret = "correct horse";
  const std::string nc(NONCESIZE, 'c'), ns(NONCESIZE, 's');
  const handshakeLabels labels = handshakeLabelsOf("app");
  const digest c2s = handshakeProof(secret, labels.clientToServer.c_str(), nc, ns);
  const digest s2c = handshakeProof(secret, labels.serverToClient.c_str(), nc, ns);
  EXPECT_NE(c2s, s2c);
  EXPECT_NE(handshakeProof(secret, labels.client.c_str(), nc, ns), handshakeProof("wrong", labels.client.c_str(), nc, ns));
  EXPECT_NE(handshakeProof(secret, labels.client.c_str(), nc, ns), handshakeProof(secret, labels.client.c_str(), ns, nc));

  const auto header = encodeHeader(make(frameType::RESULT, 11, TEXTSERIALIZATION));
  const std::string payload = "hello world";
  frameAuthenticator sender(c2s);
  std::vector<digest> tags;
  for (int i = 0; i < 3; ++i) tags.push_back(sender.tag(header.data(), payload.data(), payload.size()));
  EXPECT_NE(tags[0], tags[1]);  // the frame counter is part of the tag

  {  // in order: accepted
    frameAuthenticator receiver(c2s);
    for (const auto& t : tags) EXPECT_TRUE(receiver.check(header.data(), payload.data(), payload.size(), t.data()));
  }
  struct tamper {
    const char* what;
    int headerByte, payloadByte, tagByte;
  };
  for (const tamper& t : {tamper{"header", 20, -1, -1}, tamper{"payload", -1, 4, -1}, tamper{"tag", -1, -1, 31}}) {
    frameAuthenticator receiver(c2s);
    auto h = header;
    std::string p = payload;
    digest tag = tags[0];
    if (t.headerByte >= 0) h[t.headerByte] ^= 0x10;
    if (t.payloadByte >= 0) p[t.payloadByte] ^= 0x10;
    if (t.tagByte >= 0) tag[t.tagByte] ^= 0x10;
    EXPECT_FALSE(receiver.check(h.data(), p.data(), p.size(), tag.data())) << t.what;
  }
  {  // a replayed first frame in second place, and the other direction's key
    frameAuthenticator receiver(c2s);
    EXPECT_TRUE(receiver.check(header.data(), payload.data(), payload.size(), tags[0].data()));
    EXPECT_FALSE(receiver.check(header.data(), payload.data(), payload.size(), tags[0].data()));
    frameAuthenticator other(s2c);
    EXPECT_FALSE(other.check(header.data(), payload.data(), payload.size(), tags[0].data()));
  }
}

// The two halves of the handshake agree exactly when both ends use the same
// key and labels; then each end's outgoing key is the other's incoming one.
TEST(Handshake, HalvesAgreeOnlyOnTheSameKeyAndLabels) {
  struct handshakeCase {
    const char* name;
    std::string serverKey, clientKey, serverApp, clientApp;
    bool agree;
  };
  const handshakeCase cases[] = {{"Same", "k", "k", "app", "app", true},
                                 {"OtherKey", "k", "x", "app", "app", false},
                                 {"OtherLabels", "k", "k", "app", "other", false}};
  for (const handshakeCase& c : cases) {
    serverHandshake server(c.serverKey, handshakeLabelsOf(c.serverApp));
    clientHandshake client(c.clientKey, handshakeLabelsOf(c.clientApp));
    EXPECT_TRUE(server.orderFault(frameType::RESPONSE)) << c.name;
    const std::string hello = client.hello();
    ASSERT_EQ(hello.size(), NONCESIZE);
    const std::string challenge = server.challenge(hello.data());
    ASSERT_EQ(challenge.size(), handshakePayloadLength(frameType::CHALLENGE));
    EXPECT_TRUE(server.orderFault(frameType::HELLO)) << c.name;
    EXPECT_EQ(client.acceptChallenge(challenge.data()), c.agree) << c.name;
    frameAuthenticator clientIn, clientOut, serverIn, serverOut;
    const std::string response = client.response(clientIn, clientOut);
    EXPECT_EQ(server.acceptResponse(response.data(), serverIn, serverOut), c.agree) << c.name;
    EXPECT_EQ(server.authenticated(), c.agree) << c.name;
    if (!c.agree) continue;
    const auto header = encodeHeader(make(frameType::READY, 0));
    const digest up = clientOut.tag(header.data(), "", 0), down = serverOut.tag(header.data(), "", 0);
    EXPECT_TRUE(serverIn.check(header.data(), "", 0, up.data()));
    EXPECT_TRUE(clientIn.check(header.data(), "", 0, down.data()));
  }
}

TEST(Sha256, KnownValue) {
  const digest d = sha256("abc", 3);
  EXPECT_EQ(toHex(d.data(), d.size()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// ---------------------------------------------------------------------------
// Own parts and full archives

class OwnPartTest : public ::testing::TestWithParam<serializationMode> {};

std::string modeName(serializationMode m) {
  return m == TEXTSERIALIZATION ? "Text" : m == XMLSERIALIZATION ? "Xml" : "Binary";
}

// What a client does: decode the full archive once, load own parts into a
// copy.  The result equals the individual that was sent, and the own part
// is small beside a large shared payload.
TEST_P(OwnPartTest, LoadsIntoCopyOfPrototypeAndStaysSmall) {
  const serializationMode mode = GetParam();
  const std::size_t payload = 200000;  // 1.6 MB of doubles shared by the run
  GNetTestIndividual original(SPHERE, 10, 0., payload);
  const GIndividual* ptr = &original;
  const std::string full = objectToArchive(ptr, "individual", mode);

  GIndividual* decoded = nullptr;
  objectFromArchive(decoded, "individual", full.data(), full.size(), mode);
  boost::shared_ptr<GIndividual> prototype(decoded);
  ASSERT_TRUE(prototype->isEqualTo(original));

  // A child of the run: mutated and evaluated on the server side.
  boost::shared_ptr<GNetTestIndividual> child = original.clone<GNetTestIndividual>();
  child->mutate();
  child->fitness();
  const std::string own = child->ownPartToArchive(mode);
  boost::shared_ptr<GIndividual> copy = prototype->clone<GIndividual>();
  copy->ownPartFromArchive(own.data(), own.size(), mode);
  EXPECT_TRUE(copy->isEqualTo(*child));
  EXPECT_EQ(boost::dynamic_pointer_cast<GNetTestIndividual>(copy)->payloadSize(), payload);

  std::cout << modeName(mode) << ": full archive " << full.size() << " bytes, own part " << own.size() << " bytes\n";
  ::testing::Test::RecordProperty("fullArchiveBytes", std::to_string(full.size()));
  ::testing::Test::RecordProperty("ownPartBytes", std::to_string(own.size()));
  EXPECT_LT(own.size() * 100, full.size());
}

// An own part that breaks off half-way, or is not an archive at all, throws
// and leaves the individual as it was.
TEST_P(OwnPartTest, BrokenOwnPartThrowsAndChangesNothing) {
  const serializationMode mode = GetParam();
  GNetTestIndividual ind(SPHERE, 6, 0., 10);
  ind.mutate();
  const std::string own = ind.ownPartToArchive(mode);
  boost::shared_ptr<GNetTestIndividual> target = ind.clone<GNetTestIndividual>();
  target->mutate();
  boost::shared_ptr<GNetTestIndividual> before = target->clone<GNetTestIndividual>();
  for (const std::string& broken : {own.substr(0, own.size() / 2), std::string(200, '\x01'), std::string()}) {
    EXPECT_ANY_THROW(target->ownPartFromArchive(broken.data(), broken.size(), mode));
    EXPECT_TRUE(target->isEqualTo(*before));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, OwnPartTest,
                         ::testing::Values(TEXTSERIALIZATION, XMLSERIALIZATION, BINARYSERIALIZATION),
                         [](const ::testing::TestParamInfo<serializationMode>& i) { return modeName(i.param); });

// The default of GIndividual (the whole individual) also round-trips.
TEST(OwnPart, IndividualDefaultCarriesTheWholeIndividual) {
  GNetTestIndividual ind(SPHERE, 4, 0., 100);
  ind.mutate();
  ind.fitness();
  const std::string whole = ind.GIndividual::ownPartToArchive(BINARYSERIALIZATION);
  boost::shared_ptr<GNetTestIndividual> target(new GNetTestIndividual(SPHERE, 4, 0., 3));
  target->GIndividual::ownPartFromArchive(whole.data(), whole.size(), BINARYSERIALIZATION);
  EXPECT_TRUE(target->isEqualTo(ind));
  EXPECT_EQ(target->payloadSize(), 100u);
}

// ---------------------------------------------------------------------------
// Servers and clients as processes

struct runCase {
  const char* name;
  serializationMode mode;
  bool secret;
  int batch;  // children per hand-over, 0: sized by the server
  int window;
};

void PrintTo(const runCase& c, std::ostream* os) { *os << c.name; }

class NetworkedRunTest : public ::testing::TestWithParam<runCase> {};

// A server with three clients gives the serial run's result: the clients
// breed each child from its parent on the child's own random stream, as the
// server does, and every fitness lands on its own individual.  The full
// archive goes to each client once.
TEST_P(NetworkedRunTest, ThreeClientsMatchTheSerialRun) {
  const runCase& c = GetParam();
  const std::vector<std::string> run{"--iterations", "15", "--population", "24", "--parents", "3", "--dim", "6",
                                     "--seed", "11", "--payload", "20000"};
  const double serial = serialBest(run);
  ASSERT_FALSE(std::isnan(serial));

  std::map<std::string, std::string> env;
  if (c.secret) env[SECRETVARIABLE] = "a shared secret";
  std::vector<std::string> serverArgs = run;
  // No time-outs (wait factor 0): on a busy machine a slow client would
  // otherwise have its individual handed out twice.
  for (const std::string& a : {std::string("--mode"), std::to_string(c.mode), std::string("--expect-clients"),
                               std::string("3"), std::string("--wait-factor"), std::string("0"),
                               std::string("--batch"), std::to_string(c.batch),
                               std::string("--window"), std::to_string(c.window)})
    serverArgs.push_back(a);
  process server(runArgs("server", serverArgs), env);
  const unsigned short port = server.port();
  ASSERT_NE(port, 0) << server.err();
  std::vector<std::unique_ptr<process> > clients;
  for (int i = 0; i < 3; ++i)
    clients.emplace_back(new process({"client", "--port", std::to_string(port), "--attempts", "5"}, env));

  ASSERT_TRUE(server.wait(std::chrono::seconds(60))) << server.err();
  EXPECT_EQ(server.exitCode(), 0) << server.err();
  for (auto& cl : clients) {
    ASSERT_TRUE(cl->wait(std::chrono::seconds(10)));
    EXPECT_EQ(cl->exitCode(), 0) << cl->err();
  }
  const auto result = fields(server.out(), "RESULT");
  const auto stats = fields(server.out(), "STATS");
  EXPECT_NEAR(number(result, "best"), serial, 1e-12 * std::max(1., std::fabs(serial))) << server.out();
  EXPECT_EQ(number(stats, "prototypeFrames"), 3);
  EXPECT_EQ(number(stats, "workFrames"), number(stats, "batches"));
  EXPECT_EQ(number(stats, "workItems"), number(stats, "handedOut"));
  EXPECT_EQ(number(stats, "accepted"), number(stats, "handedOut"));
  if (c.batch > 1) EXPECT_GT(number(stats, "workItems"), 1.5 * number(stats, "workFrames"));
  EXPECT_EQ(number(stats, "discarded"), 0);
  EXPECT_EQ(number(stats, "dropped"), 0);
  // After the full archive of 20000 shared doubles, an evaluation costs a
  // few dozen bytes: the parents once per generation, a child in a few bytes.
  const double perPrototype = number(stats, "prototypeBytes") / number(stats, "prototypeFrames");
  const double later = number(stats, "generationBytes") + number(stats, "workBytes") + number(stats, "resultBytes");
  const double perEvaluation = later / number(stats, "accepted");
  std::cout << c.name << ": " << perPrototype << " bytes per first hand-over, " << perEvaluation
            << " bytes per evaluation after it\n";
  EXPECT_LT(perEvaluation * 100, perPrototype);
  const std::string log = server.err();
  EXPECT_EQ(log.find("listening on 127.0.0.1 port") != std::string::npos && c.secret, c.secret) << log;
  EXPECT_EQ(log.find("no shared secret is set") != std::string::npos, !c.secret) << log;
}

INSTANTIATE_TEST_SUITE_P(Kinds, NetworkedRunTest,
                         ::testing::Values(runCase{"Text", TEXTSERIALIZATION, false, 0, 2},
                                           runCase{"Xml", XMLSERIALIZATION, false, 0, 2},
                                           runCase{"Binary", BINARYSERIALIZATION, false, 0, 2},
                                           runCase{"BinaryBatchesOfFive", BINARYSERIALIZATION, false, 5, 2},
                                           runCase{"BinaryWithSecret", BINARYSERIALIZATION, true, 3, 2},
                                           runCase{"TextWindowOne", TEXTSERIALIZATION, false, 4, 1}),
                         [](const ::testing::TestParamInfo<runCase>& i) { return std::string(i.param.name); });

// More clients than a generation has batches for: each hand-out lets another
// client take the first batches, so every client gets work during the run
// (the first clients in line would otherwise take all of it).
TEST(NetworkedRun, EveryClientGetsWorkWhenThereAreMoreClientsThanBatches) {
  const std::vector<std::string> run{"--iterations", "30", "--population", "12", "--parents", "2", "--dim", "4",
                                     "--seed", "4", "--busy", "1"};
  const double serial = serialBest(run);
  std::vector<std::string> serverArgs = run;
  for (const char* a : {"--mode", "2", "--expect-clients", "6", "--wait-factor", "0", "--batch", "2", "--window", "2"})
    serverArgs.push_back(a);
  process server(runArgs("server", serverArgs), {});
  const unsigned short port = server.port();
  ASSERT_NE(port, 0) << server.err();
  std::vector<std::unique_ptr<process> > clients;
  for (int i = 0; i < 6; ++i)
    clients.emplace_back(new process({"client", "--port", std::to_string(port), "--attempts", "5"}, {}));
  ASSERT_TRUE(server.wait(std::chrono::seconds(60))) << server.err();
  EXPECT_EQ(server.exitCode(), 0) << server.err();
  EXPECT_NEAR(number(fields(server.out(), "RESULT"), "best"), serial, 1e-12 * std::max(1., std::fabs(serial)));
  for (auto& cl : clients) {
    ASSERT_TRUE(cl->wait(std::chrono::seconds(10)));
    EXPECT_EQ(cl->exitCode(), 0) << cl->err();
    EXPECT_GT(number(fields(cl->out(), "CLIENT"), "evaluated"), 0) << cl->out();
  }
}

// A shared payload of 16 MB travels once per client; every later hand-over
// is a few hundred bytes.
TEST(NetworkedRun, LargeSharedPayloadTravelsOncePerClient) {
  const std::vector<std::string> run{"--iterations", "5", "--population", "6", "--parents", "2", "--seed", "3",
                                     "--payload", "2000000", "--mode", "2"};
  const double serial = serialBest(run);
  std::vector<std::string> serverArgs = run;
  for (const char* a : {"--expect-clients", "2", "--wait-factor", "0"}) serverArgs.push_back(a);
  process server(runArgs("server", serverArgs));
  const unsigned short port = server.port();
  ASSERT_NE(port, 0);
  process a({"client", "--port", std::to_string(port)});
  process b({"client", "--port", std::to_string(port)});
  ASSERT_TRUE(server.wait(std::chrono::seconds(60))) << server.err();
  const auto stats = fields(server.out(), "STATS");
  EXPECT_NEAR(number(fields(server.out(), "RESULT"), "best"), serial, 1e-12 * std::max(1., std::fabs(serial)));
  EXPECT_EQ(number(stats, "prototypeFrames"), 2);
  EXPECT_GT(number(stats, "prototypeBytes"), 2 * 16e6);
  EXPECT_LT(number(stats, "workBytes") / number(stats, "workFrames"), 200) << server.out();
  for (process* c : {&a, &b}) {
    ASSERT_TRUE(c->wait(std::chrono::seconds(30)));
    EXPECT_EQ(c->exitCode(), 0) << c->err();
  }
}

// Clients that die, stall or fail, a client with the wrong secret, and
// peers that send garbage, announce huge frames or forge tags: the run
// completes with the serial result, each bad peer is dropped with a warning
// naming its address, and the server's memory stays small.
TEST(NetworkedFaults, RunCompletesWithSerialResultDespiteBadClientsAndPeers) {
  const std::vector<std::string> run{"--iterations", "60", "--population", "20", "--parents", "2", "--dim", "6",
                                     "--seed", "5", "--busy", "2", "--payload", "1000"};
  const double serial = serialBest(run);
  const std::string secret = "the right secret";
  const std::map<std::string, std::string> env{{SECRETVARIABLE, secret}};
  std::vector<std::string> serverArgs = run;
  // The run starts when the six client processes and the two forging
  // peers below are in, so that each of them gets work (a stalling client
  // that joins late may never reach its stall).
  for (const char* a : {"--mode", "2", "--expect-clients", "8", "--wait-factor", "5", "--min-timeout-ms", "300",
                        "--handshake-ms", "1000", "--batch", "3"})
    serverArgs.push_back(a);
  process server(runArgs("server", serverArgs), env);
  const unsigned short port = server.port();
  ASSERT_NE(port, 0) << server.err();
  const std::string p = std::to_string(port);

  // Misbehaving peers first, while the server waits for its clients.
  {
    rawPeer garbage(port);
    std::mt19937 rng(7);
    std::string bytes(500, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    EXPECT_TRUE(garbage.write(bytes));
    EXPECT_TRUE(garbage.closedByServer());
  }
  {
    rawPeer huge(port);  // a HELLO that announces 10 GB
    EXPECT_TRUE(huge.write(headerBytes(make(frameType::HELLO, TENGB))));
    EXPECT_TRUE(huge.closedByServer());
  }
  {
    rawPeer hugeAfterAuth(port);  // authenticated, then a 10 GB result
    ASSERT_TRUE(hugeAfterAuth.handshake(secret));
    EXPECT_TRUE(hugeAfterAuth.write(headerBytes(make(frameType::RESULT, TENGB, BINARYSERIALIZATION))));
    EXPECT_TRUE(hugeAfterAuth.closedByServer());
  }
  {
    rawPeer wrongProof(port);
    EXPECT_FALSE(wrongProof.handshake("a wrong secret"));
  }
  {
    rawPeer silent(port);  // never says HELLO: dropped at the handshake time limit
    EXPECT_TRUE(silent.closedByServer());
  }

  process wrongSecret({"client", "--port", p, "--attempts", "3"}, {{SECRETVARIABLE, "a wrong secret"}});
  process good1({"client", "--port", p}, env);
  process good2({"client", "--port", p}, env);
  // They die, stall and fail within their first batch (3 children): a
  // client may get few batches of a short run (18 children a generation
  // fill the work windows of three clients).
  process dies({"client", "--port", p, "--fault", "die", "--fault-at", "3"}, env);
  process stalls({"client", "--port", p, "--fault", "stall", "--fault-at", "3"}, env);
  process fails({"client", "--port", p, "--fault", "throw", "--fault-at", "3"}, env);
  process slow({"client", "--port", p, "--fault", "slow", "--fault-at", "0"}, env);

  // Authenticated peers whose results carry a forged tag or do not decode.
  auto forgedTag = std::async(std::launch::async, [&] { return answerWorkWith(port, secret, true, garbageAnswer); });
  auto garbageArchive =
      std::async(std::launch::async, [&] { return answerWorkWith(port, secret, false, garbageAnswer); });
  EXPECT_TRUE(forgedTag.get());
  EXPECT_TRUE(garbageArchive.get());

  ASSERT_TRUE(wrongSecret.wait(std::chrono::seconds(10)));
  EXPECT_EQ(wrongSecret.exitCode(), 1);
  EXPECT_NE(wrongSecret.err().find("do not share the same secret"), std::string::npos) << wrongSecret.err();

  ASSERT_TRUE(server.wait(std::chrono::seconds(90))) << server.err();
  EXPECT_EQ(server.exitCode(), 0);
  const auto result = fields(server.out(), "RESULT");
  const auto stats = fields(server.out(), "STATS");
  EXPECT_NEAR(number(result, "best"), serial, 1e-12 * std::max(1., std::fabs(serial))) << server.out();
  EXPECT_EQ(number(result, "iterations"), 59);
  EXPECT_GE(number(stats, "requeuedLost"), 1) << server.out();     // the dead client's, the bad peers'
  EXPECT_GE(number(stats, "requeuedTimeout"), 1) << server.out();  // the stalled client's
  EXPECT_GE(number(stats, "failures"), 1) << server.out();
  EXPECT_LT(number(stats, "hwmKB"), 200 * 1024) << server.out();

  const std::string log = server.err();
  for (const char* reason : {"bad magic", "exceeds the limit", "HELLO frame of 10000000000 bytes",
                             "does not know the shared secret", "no handshake within", "bad authentication tag",
                             "RESULT frame with a bad count", "could not evaluate"})
    EXPECT_NE(log.find(reason), std::string::npos) << reason << "\n" << log;
  EXPECT_NE(log.find("dropping client 127.0.0.1:"), std::string::npos);
  EXPECT_EQ(log.find(secret), std::string::npos) << "the secret must never be logged";

  for (process* cl : {&good1, &good2, &fails, &slow}) {
    ASSERT_TRUE(cl->wait(std::chrono::seconds(10)));
    EXPECT_EQ(cl->exitCode(), 0) << cl->err();
  }
  EXPECT_GT(number(fields(slow.out(), "CLIENT"), "evaluated"), 0) << slow.err();
  ASSERT_TRUE(dies.wait(std::chrono::seconds(5)));
  EXPECT_TRUE(dies.killedBy(SIGKILL));
  stalls.kill(SIGKILL);
}

// The parameters a client returns travel in the plain form and are checked
// against the run's individuals: a wrong count, a value that is not finite
// or outside its bounds, a sigma outside the adaptor's range or a result
// without a fitness are refused, the peer is dropped, its children go to
// the good client, and the run ends with the serial result.
struct forgery {
  const char* name;
  std::function<void(plainState&)> spoil;
};

std::string forgedAnswer(const std::vector<batchItem>& items, const forgery& f) {
  std::vector<resultItem> results;
  for (const batchItem& it : items) {
    plainState s;  // six values in [-1, 1] and one Gaussian adaptor with sigma in [0, 0.5]
    s.fitness = -1e300;
    s.dirty = false;
    s.values.assign(6, 0.25);
    s.adaptors.assign(1, plainAdaptorState{0.1, 0});
    f.spoil(s);
    resultItem r;
    r.id = it.id;
    r.kind = resultKind::PARAMETERS;
    r.bytes = encodePlainState(s);
    results.push_back(r);
  }
  return encodeResults(0.001, results);
}

TEST(NetworkedFaults, ForgedParametersAreRefused) {
  const std::vector<std::string> run{"--iterations", "8", "--population", "12", "--parents", "2", "--dim", "6",
                                     "--seed", "21"};
  const double serial = serialBest(run);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const forgery forgeries[] = {
      {"wrong count", [](plainState& s) { s.values.pop_back(); }},
      {"NaN value", [nan](plainState& s) { s.values[2] = nan; }},
      {"infinite value", [](plainState& s) { s.values[0] = std::numeric_limits<double>::infinity(); }},
      {"value out of bounds", [](plainState& s) { s.values[5] = 1.5; }},
      {"sigma out of range", [](plainState& s) { s.adaptors[0].parameter = 7.; }},
      {"NaN sigma", [nan](plainState& s) { s.adaptors[0].parameter = nan; }},
      {"no adaptor state", [](plainState& s) { s.adaptors.clear(); }},
      {"without fitness", [](plainState& s) { s.dirty = true; }},
      // Sound parameters, but the run breeds with one processing cycle:
      // only a fitness may come back.
      {"well formed", [](plainState&) {}},
  };
  const std::size_t nForgers = sizeof(forgeries) / sizeof(forgeries[0]);
  std::vector<std::string> serverArgs = run;
  for (const std::string& a : {std::string("--expect-clients"), std::to_string(nForgers + 1), std::string("--batch"),
                               std::string("2"), std::string("--wait-factor"), std::string("0"),
                               std::string("--max-failures"), std::string("1000")})
    serverArgs.push_back(a);
  process server(runArgs("server", serverArgs));
  const unsigned short port = server.port();
  ASSERT_NE(port, 0) << server.err();
  std::vector<std::future<bool> > forgers;
  for (const forgery& f : forgeries)
    forgers.push_back(std::async(std::launch::async, [&, f] {
      return answerWorkWith(
          port, "", false, [&f](const std::vector<batchItem>& items) { return forgedAnswer(items, f); }, true);
    }));
  // The sound client is slow, so that every forger surely gets children,
  // however late it takes its first batch on a busy machine.
  process good({"client", "--port", std::to_string(port), "--fault", "slow", "--fault-at", "0"});
  for (std::size_t i = 0; i < nForgers; ++i) EXPECT_TRUE(forgers[i].get()) << forgeries[i].name;
  ASSERT_TRUE(server.wait(std::chrono::seconds(60))) << server.err();
  EXPECT_EQ(server.exitCode(), 0);
  const auto stats = fields(server.out(), "STATS");
  EXPECT_NEAR(number(fields(server.out(), "RESULT"), "best"), serial, 1e-12 * std::max(1., std::fabs(serial)));
  EXPECT_EQ(number(stats, "refused"), static_cast<double>(nForgers)) << server.out();
  const std::string log = server.err();
  for (const char* reason : {"refused parameters: plain state with 5 values", "value not finite or outside its bounds",
                             "sigma not finite or outside", "6 values and 0 adaptor states", "without a computed fitness",
                             "breeds with one processing cycle (only a fitness may come back)"})
    EXPECT_NE(log.find(reason), std::string::npos) << reason << "\n" << log;
  ASSERT_TRUE(good.wait(std::chrono::seconds(10)));
  EXPECT_EQ(good.exitCode(), 0) << good.err();
}

// With several processing cycles the clients mutate and evaluate up to that
// many times and return the parameters they found; every child's stream
// depends only on the run's seed, the generation and the child, so one
// client and three (one of them slow) give the same result to the last bit.
TEST(NetworkedRun, ProcessingCyclesReturnParametersAndDoNotDependOnTheClients) {
  const std::vector<std::string> run{"--iterations", "12", "--population", "16", "--parents", "2", "--dim", "6",
                                     "--seed", "17", "--cycles", "5"};
  // withForger: a peer that returns sound parameters with a far too good
  // fitness for its first batch of children, beside the clients.
  auto networkedBest = [&](const std::vector<std::vector<std::string> >& clientArgs, std::string& stats,
                           bool withForger = false) {
    std::vector<std::string> serverArgs = run;
    for (const std::string& a : {std::string("--expect-clients"), std::to_string(clientArgs.size() + withForger),
                                 std::string("--wait-factor"), std::string("0"), std::string("--batch"),
                                 std::string("3")})
      serverArgs.push_back(a);
    // The forger answers one batch only and then holds the next: a time-out
    // hands that one to the client.
    if (withForger)
      serverArgs.insert(serverArgs.end(), {"--window", "1", "--wait-factor", "5", "--min-timeout-ms", "200"});
    process server(runArgs("server", serverArgs));
    const unsigned short port = server.port();
    if (port == 0) return std::numeric_limits<double>::quiet_NaN();
    std::future<bool> forger;
    if (withForger)
      forger = std::async(std::launch::async, [port] {
        const forgery sound{"sound", [](plainState&) {}};
        return answerWorkWith(
            port, "", false, [&sound](const std::vector<batchItem>& items) { return forgedAnswer(items, sound); },
            true);
      });
    std::vector<std::unique_ptr<process> > clients;
    for (std::vector<std::string> a : clientArgs) {
      a.insert(a.begin(), {"client", "--port", std::to_string(port)});
      clients.emplace_back(new process(a));
    }
    if (!server.wait(std::chrono::seconds(60))) return std::numeric_limits<double>::quiet_NaN();
    for (auto& c : clients) c->wait(std::chrono::seconds(10));
    stats = server.out() + server.err();
    if (withForger && !forger.get()) stats += "\nthe forger was not dropped";
    return number(fields(server.out(), "RESULT"), "best");
  };
  std::string oneStats, threeStats, forgedStats;
  const double one = networkedBest({{}}, oneStats);
  const double three = networkedBest({{}, {"--fault", "slow", "--fault-at", "0"}, {"--return-regardless", "1"}}, threeStats);
  ASSERT_FALSE(std::isnan(one)) << oneStats;
  EXPECT_EQ(one, three) << oneStats << "\n" << threeStats;
  // The cycles search further than one mutation per child.
  const double serial = serialBest(run);
  EXPECT_NE(one, serial);
  const auto stats = fields(threeStats, "STATS");
  EXPECT_EQ(number(stats, "accepted"), number(stats, "handedOut"));
  EXPECT_EQ(number(stats, "refused"), 0);
  // The forged fitness is refuted by the server's own evaluation before
  // its individual becomes a parent; the forger is dropped and its children
  // are bred again by the client.
  EXPECT_EQ(networkedBest({{}}, forgedStats, true), one) << forgedStats;
  EXPECT_NE(forgedStats.find("it returned the fitness -1.0000000000000001e+300"), std::string::npos) << forgedStats;
  EXPECT_GE(number(fields(forgedStats, "STATS"), "refuted"), 1) << forgedStats;
}

// Seeded random peers (garbage, truncated and reordered handshakes, random
// frames after a good handshake) do not disturb a run.
TEST(NetworkedFaults, RandomPeersDoNotDisturbTheRun) {
  const std::vector<std::string> run{"--iterations", "10", "--population", "12", "--parents", "2", "--seed", "9"};
  const double serial = serialBest(run);
  const std::string secret = "fuzz secret";
  const std::map<std::string, std::string> env{{SECRETVARIABLE, secret}};
  std::vector<std::string> serverArgs = run;
  for (const char* a : {"--expect-clients", "1", "--handshake-ms", "300"}) serverArgs.push_back(a);
  process server(runArgs("server", serverArgs), env);
  const unsigned short port = server.port();
  ASSERT_NE(port, 0);

  std::mt19937_64 rng(424242);
  const frameType types[] = {frameType::HELLO, frameType::RESPONSE, frameType::READY, frameType::RESULT,
                             frameType::FITNESS, frameType::FAILED, frameType::WORK, frameType::BYE};
  for (int i = 0; i < 150; ++i) {
    rawPeer peer(port);
    ASSERT_TRUE(peer.connected());
    const int kind = static_cast<int>(rng() % 4);
    if (kind == 2 && !peer.handshake(secret)) continue;
    std::string bytes;
    const int nFrames = 1 + static_cast<int>(rng() % 3);
    for (int f = 0; f < nFrames; ++f) {
      frameHeader h = make(types[rng() % 8], rng() % 3 == 0 ? rng() : rng() % 80,
                           static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : NOMODE));
      std::string frame = headerBytes(h);
      if (kind == 0) frame[rng() % frame.size()] = static_cast<char>(rng());
      if (kind == 1) frame = rawPeer::untagged(rng() % 2 ? frameType::HELLO : frameType::RESPONSE, std::string(32, 'x'));
      std::string body(std::min<std::uint64_t>(h.payloadLength, 100), '\0');
      for (auto& b : body) b = static_cast<char>(rng());
      bytes += frame + body;
    }
    if (kind == 3) bytes.resize(rng() % (bytes.size() + 1));
    peer.write(bytes);
  }
  process client({"client", "--port", std::to_string(port)}, env);
  ASSERT_TRUE(server.wait(std::chrono::seconds(60))) << server.err();
  EXPECT_EQ(server.exitCode(), 0);
  EXPECT_NEAR(number(fields(server.out(), "RESULT"), "best"), serial, 1e-12 * std::max(1., std::fabs(serial)));
  EXPECT_LT(number(fields(server.out(), "STATS"), "hwmKB"), 200 * 1024);
  ASSERT_TRUE(client.wait(std::chrono::seconds(10)));
  EXPECT_EQ(client.exitCode(), 0);
}

// With no server, a client gives up after its connection attempts and
// reports failure.
TEST(NetworkedClient, GivesUpWithoutServer) {
  unsigned short port = 0;
  {  // a port that was free a moment ago and has no listener now
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    ::close(fd);
  }
  const auto t0 = clock_type::now();
  process client({"client", "--port", std::to_string(port), "--attempts", "4", "--pause-ms", "100"});
  ASSERT_TRUE(client.wait(std::chrono::seconds(20)));
  EXPECT_EQ(client.exitCode(), 1);
  EXPECT_LT(clock_type::now() - t0, std::chrono::seconds(10));
  EXPECT_NE(client.err().find("gives up after 4 failed connection attempts"), std::string::npos) << client.err();
}

// A client whose server dies mid-run retries, then gives up with failure.
TEST(NetworkedClient, GivesUpWhenTheServerDies) {
  process server({"server", "--iterations", "100000", "--busy", "5", "--expect-clients", "1"});
  const unsigned short port = server.port();
  ASSERT_NE(port, 0);
  process client({"client", "--port", std::to_string(port), "--attempts", "3", "--pause-ms", "100"});
  const auto until = clock_type::now() + std::chrono::seconds(10);
  while (server.err().find("connected") == std::string::npos && clock_type::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  server.kill(SIGKILL);
  ASSERT_TRUE(client.wait(std::chrono::seconds(20)));
  EXPECT_EQ(client.exitCode(), 1);
  EXPECT_NE(client.err().find("gives up after 3 failed connection attempts"), std::string::npos) << client.err();
}

// An individual whose evaluation fails on every client and on the server
// is ranked worst after the failure limit, so that the run still completes.
TEST(NetworkedFaults, EvaluationsFailingEverywhereAreRankedWorst) {
  process server({"server", "--iterations", "2", "--population", "6", "--parents", "2", "--expect-clients", "2",
                  "--fault", "throw", "--fault-at", "0"});
  const unsigned short port = server.port();
  ASSERT_NE(port, 0);
  const std::string p = std::to_string(port);
  process a({"client", "--port", p, "--fault", "throw", "--fault-at", "0"});
  process b({"client", "--port", p, "--fault", "throw", "--fault-at", "0"});
  ASSERT_TRUE(server.wait(std::chrono::seconds(30))) << server.err();
  EXPECT_EQ(server.exitCode(), 0);
  const auto stats = fields(server.out(), "STATS");
  // 2 parents and 4 children in each of 2 generations, 3 failures each.
  EXPECT_EQ(number(stats, "failures"), 3 * (2 + 4 + 4)) << server.out();
  EXPECT_EQ(number(stats, "settledHere"), 0) << server.out();
  EXPECT_EQ(number(stats, "droppedByBroker"), 0) << server.out();
  EXPECT_TRUE(std::isnan(number(fields(server.out(), "RESULT"), "best"))) << server.out();
  EXPECT_NE(server.err().find("failed on 3 client(s) (last reason: evaluation failed on purpose)"), std::string::npos)
      << server.err();
  EXPECT_NE(server.err().find("failed on every client and on the server too, and are ranked worst"),
            std::string::npos)
      << server.err();
  for (process* c : {&a, &b}) {
    ASSERT_TRUE(c->wait(std::chrono::seconds(30)));
    EXPECT_EQ(c->exitCode(), 0);
  }
}

// What every client fails but the server can evaluate is the server's own:
// clients that fail everything (the only ones there) do not steer the run,
// which gives the serial result, and they are dropped and named.
TEST(NetworkedFaults, WhatEveryClientFailsTheServerEvaluatesItself) {
  const std::vector<std::string> run{"--iterations", "6", "--population", "8", "--parents", "2", "--seed", "13"};
  const double serial = serialBest(run);
  std::vector<std::string> serverArgs = run;
  for (const char* a : {"--expect-clients", "2"}) serverArgs.push_back(a);
  process server(runArgs("server", serverArgs));
  const unsigned short port = server.port();
  ASSERT_NE(port, 0);
  const std::string p = std::to_string(port);
  process a({"client", "--port", p, "--fault", "throw", "--fault-at", "0", "--attempts", "3", "--pause-ms", "50"});
  process b({"client", "--port", p, "--fault", "nan", "--fault-at", "0", "--attempts", "3", "--pause-ms", "50"});
  ASSERT_TRUE(server.wait(std::chrono::seconds(60))) << server.err();
  EXPECT_EQ(server.exitCode(), 0);
  const auto stats = fields(server.out(), "STATS");
  EXPECT_EQ(number(fields(server.out(), "RESULT"), "best"), serial) << server.out() << server.err();
  EXPECT_GE(number(stats, "settledHere"), 2) << server.out();
  EXPECT_GE(number(stats, "droppedByBroker"), 1) << server.out();
  EXPECT_NE(server.err().find("its evaluation failed for an individual whose fitness is "), std::string::npos)
      << server.err();
  for (process* c : {&a, &b}) ASSERT_TRUE(c->wait(std::chrono::seconds(30)));
}

// A fitness that is not a number is a failed evaluation, handed to another
// client: with one client that returns NaN for everything and one sound
// client, every individual ends with a finite fitness from the sound one,
// and the client that fails where the other succeeds is dropped.
TEST(NetworkedFaults, ANonFiniteFitnessIsAFailedEvaluationForAnotherClient) {
  process server({"server", "--iterations", "2", "--population", "6", "--parents", "2", "--expect-clients", "2"});
  const unsigned short port = server.port();
  ASSERT_NE(port, 0);
  const std::string p = std::to_string(port);
  process bad({"client", "--port", p, "--fault", "nan", "--fault-at", "0", "--attempts", "3", "--pause-ms", "100"});
  // The sound client is slow, so that the fast one surely takes work.
  process good({"client", "--port", p, "--fault", "slow", "--fault-at", "0"});
  ASSERT_TRUE(server.wait(std::chrono::seconds(30))) << server.err();
  EXPECT_EQ(server.exitCode(), 0);
  const auto stats = fields(server.out(), "STATS");
  EXPECT_GE(number(stats, "nonFinite"), 1.) << server.out();
  EXPECT_TRUE(std::isfinite(number(fields(server.out(), "RESULT"), "best"))) << server.out();
  EXPECT_NE(server.err().find("with a fitness that is not a finite number (last: nan"), std::string::npos)
      << server.err();
  EXPECT_EQ(server.err().find("ranked worst"), std::string::npos) << server.err();
  ASSERT_TRUE(good.wait(std::chrono::seconds(30)));
  EXPECT_EQ(good.exitCode(), 0);
  ASSERT_TRUE(bad.wait(std::chrono::seconds(30)));
}

// A client that knows the secret and lies beside honest ones: it claims a
// far better fitness than the truth for everything, or fails or returns NaN
// or -inf for everything.  Nothing it claims becomes a parent before the
// server has evaluated it itself: the liar is dropped and named, its other
// results of the generation go to the honest clients, and the run gives the
// serial result to the last bit, as it would without the liar.  (It
// reconnects and is dropped again, until the run ends.)  A client that
// claims far worse values is found by the check of one child that is not
// chosen each generation: it is dropped too, but only after it has thrown
// good children away.
struct liarCase {
  const char* name;
  const char* fault;
  const char* sorting;
  const char* dropReason;
  bool serialResult = true;  // false: found in time, after it has thrown good children away
};

void PrintTo(const liarCase& c, std::ostream* os) { *os << c.name; }

class LyingClientTest : public ::testing::TestWithParam<liarCase> {};

TEST_P(LyingClientTest, DoesNotSteerTheEvolution) {
  const liarCase& c = GetParam();
  const std::vector<std::string> run{"--iterations", "25", "--population", "16", "--parents", "3", "--dim", "6",
                                     "--seed", "29", "--sorting", c.sorting, "--function", "7", "--busy", "1"};
  const double serial = serialBest(run);
  ASSERT_TRUE(std::isfinite(serial));
  std::vector<std::string> serverArgs = run;
  for (const char* a : {"--expect-clients", "3", "--wait-factor", "0", "--batch", "2"}) serverArgs.push_back(a);
  process server(runArgs("server", serverArgs));
  const unsigned short port = server.port();
  ASSERT_NE(port, 0) << server.err();
  const std::string p = std::to_string(port);
  process liar({"client", "--port", p, "--fault", c.fault, "--fault-at", "0", "--attempts", "3", "--pause-ms", "50"});
  process honest1({"client", "--port", p});
  process honest2({"client", "--port", p});
  ASSERT_TRUE(server.wait(std::chrono::seconds(60))) << server.err();
  EXPECT_EQ(server.exitCode(), 0) << server.err();
  const auto stats = fields(server.out(), "STATS");
  if (c.serialResult)
    EXPECT_EQ(number(fields(server.out(), "RESULT"), "best"), serial) << server.out() << server.err();
  else
    EXPECT_TRUE(std::isfinite(number(fields(server.out(), "RESULT"), "best"))) << server.out();
  EXPECT_GE(number(stats, "droppedByBroker"), 1) << server.out();
  const std::string log = server.err();
  EXPECT_NE(log.find(std::string("dropping client 127.0.0.1:")), std::string::npos) << log;
  EXPECT_NE(log.find(c.dropReason), std::string::npos) << log;
  EXPECT_EQ(log.find("ranked worst"), std::string::npos) << log;
  for (process* h : {&honest1, &honest2}) {
    ASSERT_TRUE(h->wait(std::chrono::seconds(10)));
    EXPECT_EQ(h->exitCode(), 0) << h->err();
  }
  ASSERT_TRUE(liar.wait(std::chrono::seconds(30)));
}

INSTANTIATE_TEST_SUITE_P(
    Lies, LyingClientTest,
    ::testing::Values(liarCase{"FarTooGoodFitness", "lie", "0", "by the server's own evaluation"},
                      liarCase{"FarTooGoodFitnessCommaSelection", "lie", "1", "by the server's own evaluation"},
                      liarCase{"NotANumber", "nan", "0", "not a finite number for 3 individuals"},
                      liarCase{"MinusInfinity", "-inf", "0", "not a finite number for 3 individuals"},
                      liarCase{"Failed", "throw", "0", "not a finite number for 3 individuals"},
                      liarCase{"FarTooBadFitness", "sabotage", "0", "by the server's own evaluation", false}),
    [](const ::testing::TestParamInfo<liarCase>& i) { return std::string(i.param.name); });

// Connections held open without a handshake (far more than the server
// keeps) do not lock a real client out: each new connection drops the
// oldest pending one, the server says so a few times, not per connection,
// and the client's run completes.
TEST(NetworkedServer, ConnectionsWithoutAHandshakeDoNotLockClientsOut) {
  process server({"server", "--iterations", "3", "--expect-clients", "1"});
  const unsigned short port = server.port();
  ASSERT_NE(port, 0);
  std::vector<std::unique_ptr<rawPeer> > idle;
  for (int i = 0; i < 200; ++i) idle.emplace_back(new rawPeer(port));
  process client({"client", "--port", std::to_string(port)});
  ASSERT_TRUE(server.wait(std::chrono::seconds(30))) << server.err();
  EXPECT_EQ(server.exitCode(), 0);
  ASSERT_TRUE(client.wait(std::chrono::seconds(10)));
  EXPECT_EQ(client.exitCode(), 0) << client.err();
  const std::string log = server.err();
  EXPECT_NE(log.find("it has not completed the handshake, and a new connection needs its place"), std::string::npos)
      << log;
  std::size_t dropLines = 0;
  for (std::size_t at = log.find("dropping client"); at != std::string::npos; at = log.find("dropping client", at + 1))
    ++dropLines;
  EXPECT_LE(dropLines, 12u) << log;
}

// A connection that sends nothing is dropped at the deadline of the first
// handshake frame, long before the handshake time-out.
TEST(NetworkedServer, AConnectionWithoutAFirstFrameIsDroppedSoon) {
  process server({"server", "--expect-clients", "5", "--handshake-ms", "60000"});
  const unsigned short port = server.port();
  ASSERT_NE(port, 0);
  const auto t0 = clock_type::now();
  rawPeer silent(port);
  EXPECT_TRUE(silent.closedByServer());
  EXPECT_LT(clock_type::now() - t0, std::chrono::seconds(4));
  server.kill(SIGKILL);
}

// A client with another secret hangs up after the server's challenge: the
// server says that the proof failed.
TEST(NetworkedServer, SaysThatTheProofFailedForAnotherSecret) {
  process server({"server", "--expect-clients", "5"}, {{SECRETVARIABLE, "the server's secret"}});
  const unsigned short port = server.port();
  ASSERT_NE(port, 0);
  process wrong({"client", "--port", std::to_string(port), "--attempts", "2"}, {{SECRETVARIABLE, "another"}});
  ASSERT_TRUE(wrong.wait(std::chrono::seconds(10)));
  EXPECT_EQ(wrong.exitCode(), 1);
  const auto until = clock_type::now() + std::chrono::seconds(5);
  while (server.err().find("proof of the shared secret failed") == std::string::npos && clock_type::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(server.err().find("after the server's challenge: the proof of the shared secret failed"),
            std::string::npos)
      << server.err();
  server.kill(SIGKILL);
}

// Without a secret nothing authenticates the server: a client connects only
// to one on this machine, and says why it refuses another address (here
// one of the documentation range, never contacted).
TEST(NetworkedClient, WithoutASecretConnectsToThisMachineOnly) {
  const auto t0 = clock_type::now();
  process client({"client", "--ip", "192.0.2.1", "--port", "10000", "--attempts", "3", "--pause-ms", "100"});
  ASSERT_TRUE(client.wait(std::chrono::seconds(10)));
  EXPECT_EQ(client.exitCode(), 1);
  EXPECT_LT(clock_type::now() - t0, std::chrono::seconds(5));
  EXPECT_NE(client.err().find("without one a client connects only to a server on this machine (the loopback), and "
                              "192.0.2.1 is 192.0.2.1"),
            std::string::npos)
      << client.err();
}

// A server that accepts and never answers costs a handshake time-out per
// attempt: the attempts end at the client's connection wait however many
// are left.
TEST(NetworkedClient, TheWaitForAServerThatNeverAnswersIsBounded) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 16), 0);  // the kernel accepts; nobody answers
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const auto t0 = clock_type::now();
  process client({"client", "--port", std::to_string(ntohs(a.sin_port)), "--attempts", "100", "--pause-ms", "100",
                  "--max-wait-ms", "2500"});
  ASSERT_TRUE(client.wait(std::chrono::seconds(20)));
  const auto waited = clock_type::now() - t0;
  ::close(fd);
  EXPECT_EQ(client.exitCode(), 1);
  EXPECT_LT(waited, std::chrono::seconds(6));
  EXPECT_NE(client.err().find("client gives up after 1 failed connection attempts"), std::string::npos)
      << client.err();
}

// A client that hears nothing from its server for more than its stall
// limit gives up with failure.
TEST(NetworkedClient, GivesUpAfterTooManyStalls) {
  process server({"server", "--expect-clients", "5"});  // holds back the run
  const unsigned short port = server.port();
  ASSERT_NE(port, 0);
  process client({"client", "--port", std::to_string(port), "--stalls", "2", "--stall-ms", "200"});
  ASSERT_TRUE(client.wait(std::chrono::seconds(10)));
  EXPECT_EQ(client.exitCode(), 1);
  EXPECT_NE(client.err().find("no frame from the server in 3 periods of 200 ms"), std::string::npos) << client.err();
}

// A server without clients waits, and says so now and then, not per poll.
TEST(NetworkedServer, LogsTheWaitPeriodicallyUntilAClientComes) {
  process server({"server", "--iterations", "3", "--wait-log-ms", "300"});
  const unsigned short port = server.port();
  ASSERT_NE(port, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_TRUE(server.running());
  process client({"client", "--port", std::to_string(port)});
  ASSERT_TRUE(server.wait(std::chrono::seconds(20)));
  EXPECT_EQ(server.exitCode(), 0);
  const std::string log = server.err();
  std::size_t n = 0;
  for (std::size_t p = log.find("waiting for clients"); p != std::string::npos; p = log.find("waiting for clients", p + 1))
    ++n;
  EXPECT_GE(n, 2u) << log;
  EXPECT_LE(n, 10u) << log;
}

} // namespace
