/*
 * Checks the omega pi0 coupling enumeration against hand-written lists and independently computed
 * Clebsch-Gordan coefficients. The expected tables are written once for jmax = 3 and cut down by
 * upTo, so one parameterized fixture covers jmax 0 to 3. Further tests check that records are
 * shared by address, that couplings work as keys of a fit parameter map, and that the printed
 * text, the debug log and the fatal exit come out as expected. Records are mostly compared through
 * their names, which makes a wrong order fail as well as a wrong entry.
 */
#include "ErrLogger/testing/LogCapture.hh"
#include "Examples/pbarpToOmegaPi/core/pbarpToOmegaPi0States.hh"

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ErrLogger/ErrLogger.hh"
#include "PwaUtils/pbarpStates.hh"
#include "Utils/ZulvaneCollectionUtils.hh"

namespace {

typedef boost::shared_ptr<const jpcRes> JpcPtr;
typedef boost::shared_ptr<const JPCLS> JpclsPtr;

// The pbarpStates object is handed over without keeping a pointer to it. A test that must compare
// records with the initial states builds both objects itself.
boost::shared_ptr<const pbarpToOmegaPi0States> couplings(int jmax) {
  return boost::shared_ptr<const pbarpToOmegaPi0States>(
      new pbarpToOmegaPi0States(boost::shared_ptr<pbarpStates>(new pbarpStates(jmax))));
}

// Works for the J^PC, coupling and projection records alike, as it needs only name(). Comparing
// strings also makes a failure show the differing states instead of addresses.
template <typename Ptr>
std::vector<std::string> names(const std::vector<Ptr>& records) {
  std::vector<std::string> result;
  for (const auto& r : records) result.push_back(r->name());
  return result;
}

// Lists for jmax = 3, each entry tagged with its J; smaller jmax keep the
// entries with J <= jmax in the same order.
struct Entry {
  int j;
  std::string name;
};
// Filters without sorting, so the table order is the expected order. For kAllJpcls, jmax = 1 keeps
// the first three entries, jmax = 2 the first five, and jmax = 0 gives an empty list.
std::vector<std::string> upTo(const std::vector<Entry>& entries, int jmax) {
  std::vector<std::string> result;
  for (const Entry& e : entries)
    if (e.j <= jmax) result.push_back(e.name);
  return result;
}

// All have C = -1, the product of the C parities of omega and pi0. There is no J = 0 entry,
// because the J = 0 states of antiproton-proton, 0^-+ and 0^++, have C = +1.
const std::vector<Entry> kJpcStates = {
    {1, "J1P-1C-1"}, {1, "J1P1C-1"}, {2, "J2P-1C-1"}, {3, "J3P-1C-1"}, {3, "J3P1C-1"}};
// P = (-1)^L selects the L values around J. For 3^-- the spin 1 allows L = 2, 3 and 4, but only L
// = 3 is odd, so it has a single coupling; 3^+- keeps L = 2 and 4.
const std::vector<Entry> kAllJpcls = {{1, "J1P-1C-1L1S1"}, {1, "J1P1C-1L0S1"}, {1, "J1P1C-1L2S1"},
                                      {2, "J2P-1C-1L1S1"}, {2, "J2P-1C-1L3S1"}, {3, "J3P-1C-1L3S1"},
                                      {3, "J3P1C-1L2S1"},  {3, "J3P1C-1L4S1"}};
// A spin singlet has J = L, P = (-1)^(L+1) and C = (-1)^L, so C = -1 leaves odd J with P = +1.
const std::vector<Entry> kSingletInitial = {{1, "J1P1C-1"}, {3, "J3P1C-1"}};
// 2^-- is absent here but present for M = +-1: it is formed with L = 2 and S = 1, and <2 0; 1 0 |
// 2 0> = 0.
const std::vector<Entry> kTripletM0Initial = {{1, "J1P-1C-1"}, {3, "J3P-1C-1"}};
const std::vector<Entry> kTripletM1Initial = {{1, "J1P-1C-1"}, {2, "J2P-1C-1"}, {3, "J3P-1C-1"}};
const std::vector<Entry> kSingletCouplings = {
    {1, "J1P1C-1L0S1"}, {1, "J1P1C-1L2S1"}, {3, "J3P1C-1L2S1"}, {3, "J3P1C-1L4S1"}};
const std::vector<Entry> kTripletM0Couplings = {{1, "J1P-1C-1L1S1"}, {3, "J3P-1C-1L3S1"}};
const std::vector<Entry> kTripletM1Couplings = {
    {1, "J1P-1C-1L1S1"}, {2, "J2P-1C-1L1S1"}, {2, "J2P-1C-1L3S1"}, {3, "J3P-1C-1L3S1"}};

// <L 0; 1 M | J M> for M = -1, 0, +1, from an independent computer-algebra
// evaluation (sympy), keyed by the coupling name.
const std::map<std::string, std::vector<double> > kClebsch = {
    {"J1P-1C-1L1S1", {0.7071067811865476, 0., -0.7071067811865476}},
    {"J1P1C-1L0S1", {1., 1., 1.}},
    {"J1P1C-1L2S1", {0.31622776601683794, -0.6324555320336759, 0.31622776601683794}},
    {"J2P-1C-1L1S1", {0.7071067811865476, 0.816496580927726, 0.7071067811865476}},
    {"J2P-1C-1L3S1", {0.37796447300922725, -0.6546536707079771, 0.37796447300922725}},
    {"J3P-1C-1L3S1", {0.7071067811865476, 0., -0.7071067811865476}},
    {"J3P1C-1L2S1", {0.6324555320336759, 0.7745966692414834, 0.6324555320336759}},
    {"J3P1C-1L4S1", {0.408248290463863, -0.6666666666666666, 0.408248290463863}},
};

class OmegaPi0WorkedExample : public ::testing::TestWithParam<int> {};

// For jmax = 0 the expected lists are all empty, so this also covers an enumeration that finds no
// contributing state.
TEST_P(OmegaPi0WorkedExample, ListsInOrder) {
  const int jmax = GetParam();
  const auto states = couplings(jmax);

  EXPECT_EQ(names(states->jpcStates()), upTo(kJpcStates, jmax));
  EXPECT_EQ(names(states->jpclsStates()), upTo(kAllJpcls, jmax));
  EXPECT_EQ(names(states->pbarpSingletStates()), upTo(kSingletInitial, jmax));
  EXPECT_EQ(names(states->pbarpTripletM0States()), upTo(kTripletM0Initial, jmax));
  EXPECT_EQ(names(states->pbarpTripletM1States()), upTo(kTripletM1Initial, jmax));
  EXPECT_EQ(names(states->jpclsSinglet()), upTo(kSingletCouplings, jmax));
  EXPECT_EQ(names(states->jpclsTriplet0()), upTo(kTripletM0Couplings, jmax));
  EXPECT_EQ(names(states->jpclsTriplet1()), upTo(kTripletM1Couplings, jmax));
  // calcJPCs creates J^PC, coupling and projection records only, so this inherited lookup has
  // nothing to return.
  EXPECT_TRUE(states->extractJPCSMStates(states->jpcStates()).empty());

  // Three projections per coupling, none dropped, also with a zero coefficient.
  std::vector<std::string> expectedAll;
  std::vector<double> expectedCg;
  for (const std::string& coupling : upTo(kAllJpcls, jmax)) {
    for (int m = -1; m <= 1; ++m) {
      expectedAll.push_back(coupling + "M" + std::to_string(m));
      // The table rows start at M = -1, hence the shift: m = -1 reads index 0 and m = +1 reads
      // index 2.
      expectedCg.push_back(kClebsch.at(coupling)[m + 1]);
    }
  }
  const auto all = states->allStates();
  // Must stop the test on a mismatch: equal name lists guarantee equal lengths, which keeps
  // expectedCg[i] in range in the loop below.
  ASSERT_EQ(names(all), expectedAll);
  for (size_t i = 0; i < all.size(); ++i) EXPECT_NEAR(all[i]->ClebschG, expectedCg[i], 1e-12) << all[i]->name();
}

// Equal names cannot tell a shared record from a copy, so this test compares raw addresses. The
// same pbarpStates object has to supply both the reference list and the constructor argument.
TEST_P(OmegaPi0WorkedExample, RecordsAreSharedNotCopied) {
  const auto initial = boost::shared_ptr<pbarpStates>(new pbarpStates(GetParam()));
  const pbarpToOmegaPi0States states(initial);

  const auto initialJpc = initial->jpcStates();
  auto ownedByInitial = [&initialJpc](const JpcPtr& record) {
    for (const auto& held : initialJpc)
      if (held.get() == record.get()) return true;
    return false;
  };
  // The J^PC lists and the coupling lists have different element types, so they cannot stand in
  // one braced list and are checked in two loops.
  for (const auto& list : {states.jpcStates(), states.pbarpSingletStates(), states.pbarpTripletM0States(),
                           states.pbarpTripletM1States()}) {
    for (const auto& record : list) EXPECT_TRUE(ownedByInitial(record)) << record->name();
  }

  const auto allJpcls = states.jpclsStates();
  // Each group entry must be one of the records in the full list, since extractJPCLSStates pushes
  // the existing pointer and does not build a new record.
  auto inFullList = [&allJpcls](const JpclsPtr& record) {
    for (const auto& held : allJpcls)
      if (held.get() == record.get()) return true;
    return false;
  };
  for (const auto& list : {states.jpclsSinglet(), states.jpclsTriplet0(), states.jpclsTriplet1()}) {
    for (const auto& record : list) EXPECT_TRUE(inFullList(record)) << record->name();
  }
}

INSTANTIATE_TEST_SUITE_P(Jmax0To3, OmegaPi0WorkedExample, ::testing::Values(0, 1, 2, 3));

// Each coupling contributes three projections: jmax = 1 has 3 couplings and so 9 states, jmax = 2
// has 5 and so 15.
TEST(PbarpToOmegaPi0StatesTest, AllStatesCounts) {
  EXPECT_EQ(couplings(1)->allStates().size(), 9u);
  EXPECT_EQ(couplings(2)->allStates().size(), 15u);
}

TEST(PbarpToOmegaPi0StatesTest, TripletM1CouplingsForJmaxTwo) {
  const auto triplet1 = couplings(2)->jpclsTriplet1();
  // Guards the fixed index range of the loop: with fewer than three entries triplet1[i] would run
  // past the end.
  ASSERT_EQ(triplet1.size(), 3u);
  const int expected[3][2] = {{1, 1}, {2, 1}, {2, 3}};  // J, L
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(triplet1[i]->J, expected[i][0]);
    EXPECT_EQ(triplet1[i]->P, -1);
    EXPECT_EQ(triplet1[i]->C, -1);
    EXPECT_DOUBLE_EQ(triplet1[i]->L, expected[i][1]);
    EXPECT_DOUBLE_EQ(triplet1[i]->S, 1.);
  }
}

TEST(PbarpToOmegaPi0StatesTest, CouplingsKeyOneFitParameterMapEntryEach) {
  // The fit parameters are keyed by coupling; the three groups overlap only
  // where an initial J^PC has several spin structures.
  const auto states = couplings(3);
  std::map<JpclsPtr, int, zulvane::Collection::SharedPtrLess> parameters;
  // Each key is a newly allocated record, so entries can merge only if the comparator orders by
  // the values behind the pointers. Ordered by address, the 4 + 2 + 4 = 10 list entries would stay
  // 10 keys.
  for (const auto& list : {states->jpclsSinglet(), states->jpclsTriplet0(), states->jpclsTriplet1()})
    for (const auto& coupling : list) parameters[JpclsPtr(new JPCLS(coupling))] += 1;
  // Two of the 10 entries repeat: 1^-- with L = 1 and 3^-- with L = 3 occur in both triplet
  // groups, which leaves 8 distinct keys.
  ASSERT_EQ(parameters.size(), 8u);
  std::vector<std::string> keys;
  for (const auto& p : parameters) keys.push_back(p.first->name());
  EXPECT_EQ(keys, upTo(kAllJpcls, 3));  // J, P, C, L, S order is the enumeration order here
  EXPECT_EQ(parameters.begin()->second, 2);  // 1^-- (1,1): triplet M = 0 and M = +-1
}

TEST(PbarpToOmegaPi0StatesTest, PrintForJmaxZeroHasOnlyHeadings) {
  std::ostringstream os;
  couplings(0)->print(os);
  EXPECT_EQ(os.str(),
            "pbarpToOmegaPi0States::print\n"
            "The contributed JPC initial states are:\n"
            "The initial JPC singlet states are:\n"
            "The initial JPC triplet M=0 states are:\n"
            "The initial JPC triplet M=1 states are:\n"
            "The contributed JPC LS combinations for the omega production are:\n"
            "The fit parameter for the pbarp singet states are:\n"
            "The fit parameter for the pbarp triplet M=0 states are:\n"
            "The fit parameter for the pbarp triplet M=+-1 states are:\n");
}

// With jmax = 2 the two triplet groups differ: 2^-- and its two couplings appear only under M =
// +-1, whereas the 1^-- coupling is printed under both. The text is compared exactly, so a changed
// heading, tab or block order fails here.
TEST(PbarpToOmegaPi0StatesTest, PrintForJmaxTwo) {
  std::ostringstream os;
  couplings(2)->print(os);
  EXPECT_EQ(os.str(),
            "pbarpToOmegaPi0States::print\n"
            "The contributed JPC initial states are:\n"
            "J=1\tP=-1\tC=-1\n"
            "J=1\tP=1\tC=-1\n"
            "J=2\tP=-1\tC=-1\n"
            "The initial JPC singlet states are:\n"
            "J=1\tP=1\tC=-1\n"
            "The initial JPC triplet M=0 states are:\n"
            "J=1\tP=-1\tC=-1\n"
            "The initial JPC triplet M=1 states are:\n"
            "J=1\tP=-1\tC=-1\n"
            "J=2\tP=-1\tC=-1\n"
            "The contributed JPC LS combinations for the omega production are:\n"
            "J=1\tP=-1\tC=-1\tL=1\tS=1\n"
            "J=1\tP=1\tC=-1\tL=0\tS=1\n"
            "J=1\tP=1\tC=-1\tL=2\tS=1\n"
            "J=2\tP=-1\tC=-1\tL=1\tS=1\n"
            "J=2\tP=-1\tC=-1\tL=3\tS=1\n"
            "The fit parameter for the pbarp singet states are:\n"
            "J=1\tP=1\tC=-1\tL=0\tS=1\n"
            "J=1\tP=1\tC=-1\tL=2\tS=1\n"
            "The fit parameter for the pbarp triplet M=0 states are:\n"
            "J=1\tP=-1\tC=-1\tL=1\tS=1\n"
            "The fit parameter for the pbarp triplet M=+-1 states are:\n"
            "J=1\tP=-1\tC=-1\tL=1\tS=1\n"
            "J=2\tP=-1\tC=-1\tL=1\tS=1\n"
            "J=2\tP=-1\tC=-1\tL=3\tS=1\n");
}

TEST(PbarpToOmegaPi0StatesTest, DebugLogForJmaxOne) {
  // Built before the level is raised, so messages from constructing the initial states stay out of
  // the compared log.
  const auto initial = boost::shared_ptr<pbarpStates>(new pbarpStates(1));
  std::string log;
  {
    // The logger is a shared instance, so the level is set back to INFO at the end of the block
    // for the tests that follow.
    ErrLogger::instance()->setLevel(log4cpp::Priority::DEBUG);
    CoutCapture capture;
    pbarpToOmegaPi0States states(initial);
    log = capture.text();
    ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
  }
  // Source line numbers are replaced by N, so moving code in the logged file does not break the
  // comparison. The order of the messages still counts: each J^PC line comes before its L, S
  // lines.
  EXPECT_EQ(std::regex_replace(log, std::regex("\\.cc:[0-9]+: "), ".cc:N: "),
            "DEBUG: /pbarpToOmegaPi0States.cc:N: valid LS combinations for JP(pbar p -> omega pi0)=1 -1\n"
            "DEBUG: /pbarpToOmegaPi0States.cc:N: L=1 S=1\n"
            "DEBUG: /pbarpToOmegaPi0States.cc:N: valid LS combinations for JP(pbar p -> omega pi0)=1 1\n"
            "DEBUG: /pbarpToOmegaPi0States.cc:N: L=0 S=1\n"
            "DEBUG: /pbarpToOmegaPi0States.cc:N: L=2 S=1\n");
}

// The ALERT goes to std::cout; send it to stderr where the death test looks.
TEST(PbarpToOmegaPi0StatesDeathTest, EmptyInitialStatesAreFatal) {
  // The block runs in a child process, so neither the exit nor the redirected std::cout affects
  // the other tests. The extra parentheses around the argument keep the line from being parsed as
  // a function declaration.
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        pbarpToOmegaPi0States states((boost::shared_ptr<pbarpStates>()));
      },
      ::testing::ExitedWithCode(1), "ALERT: /pbarpToOmegaPi0States.cc:[0-9]+: _pbarpStatesAll==0 !!!");
}

}  // namespace
