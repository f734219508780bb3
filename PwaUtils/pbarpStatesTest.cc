/*
 * Checks the enumeration of antiproton-proton states against a hand-entered table up to J=3,
 * including the order of every list and the coupling coefficients. The parameterized tests build
 * their expectations from that table for a given jmax, and compare records through their name()
 * strings. The remaining tests cover what the table does not: printing, extraction by request, an
 * empty enumeration, the default jmax, pointer identity, fatal empty pointers and the debug log.
 */
#include "ErrLogger/testing/LogCapture.hh"
#include "PwaUtils/pbarpStates.hh"

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ErrLogger/ErrLogger.hh"

namespace {

typedef boost::shared_ptr<const jpcRes> JpcPtr;

// Rows of the antiproton-proton enumeration: one (J^PC, L, S) with its kept
// projections and <L 0; S M | J M>.  Coefficients from an independent
// computer-algebra evaluation (sympy).
struct Row {
  int j, P, C, L, S;
  // Pairs of M and coefficient, with M rising as in the enumeration loop.
  std::vector<std::pair<int, double> > kept;
};

const double kSqrtHalf = 0.7071067811865476;

// Row order is part of the expectation: J rises, P=-1 comes before P=+1, then L rises, and S=0
// precedes S=1 at equal L.
const std::vector<Row> kRows = {
    {0, -1, 1, 0, 0, {{0, 1.}}},
    {0, 1, 1, 1, 1, {{0, -0.5773502691896257}}},
    {1, -1, -1, 0, 1, {{-1, 1.}, {0, 1.}, {1, 1.}}},
    {1, -1, -1, 2, 1, {{-1, 0.31622776601683794}, {0, -0.6324555320336759}, {1, 0.31622776601683794}}},
    {1, 1, -1, 1, 0, {{0, 1.}}},
    {1, 1, 1, 1, 1, {{-1, kSqrtHalf}, {1, -kSqrtHalf}}},
    {2, -1, 1, 2, 0, {{0, 1.}}},
    {2, -1, -1, 2, 1, {{-1, kSqrtHalf}, {1, -kSqrtHalf}}},
    {2, 1, 1, 1, 1, {{-1, kSqrtHalf}, {0, 0.816496580927726}, {1, kSqrtHalf}}},
    {2, 1, 1, 3, 1, {{-1, 0.37796447300922725}, {0, -0.6546536707079771}, {1, 0.37796447300922725}}},
    {3, -1, -1, 2, 1, {{-1, 0.6324555320336759}, {0, 0.7745966692414834}, {1, 0.6324555320336759}}},
    {3, -1, -1, 4, 1, {{-1, 0.408248290463863}, {0, -0.6666666666666666}, {1, 0.408248290463863}}},
    {3, 1, -1, 3, 0, {{0, 1.}}},
    {3, 1, 1, 3, 1, {{-1, kSqrtHalf}, {1, -kSqrtHalf}}},
};

// J^PC lists for jmax = 3, each entry with its J; smaller jmax keep the
// entries with J <= jmax, in the same order.
struct Entry {
  int j;
  std::string name;
};
const std::vector<Entry> kJpcStates = {{0, "J0P-1C1"},  {0, "J0P1C1"},   {1, "J1P-1C-1"}, {1, "J1P1C-1"},
                                       {1, "J1P1C1"},   {2, "J2P-1C1"},  {2, "J2P-1C-1"}, {2, "J2P1C1"},
                                       {3, "J3P-1C-1"}, {3, "J3P1C-1"}, {3, "J3P1C1"}};
// A singlet has L=J, so P=(-1)^(J+1) and C=(-1)^J, which leaves one entry for each J.
const std::vector<Entry> kSinglet = {{0, "J0P-1C1"}, {1, "J1P1C-1"}, {2, "J2P-1C1"}, {3, "J3P1C-1"}};
// With M=0 the triplet L=J does not couple, so only P=C=(-1)^J remains: 0^++, 1^--, 2^++, 3^--.
const std::vector<Entry> kTripletM0 = {{0, "J0P1C1"}, {1, "J1P-1C-1"}, {2, "J2P1C1"}, {3, "J3P-1C-1"}};
// Serves for both M=+1 and M=-1. It has no J=0 entry, since |M| cannot exceed J.
const std::vector<Entry> kTripletM1 = {{1, "J1P-1C-1"}, {1, "J1P1C1"},   {2, "J2P-1C-1"},
                                       {2, "J2P1C1"},   {3, "J3P-1C-1"}, {3, "J3P1C1"}};

std::vector<std::string> upTo(const std::vector<Entry>& entries, int jmax) {
  std::vector<std::string> result;
  for (const Entry& e : entries)
    if (e.j <= jmax) result.push_back(e.name);
  return result;
}

// Works for each record list whose elements point to something with a name(), so the J^PC, L-S and
// M lists can all be compared as strings.
template <typename Ptr>
std::vector<std::string> names(const std::vector<Ptr>& records) {
  std::vector<std::string> result;
  for (const auto& r : records) result.push_back(r->name());
  return result;
}

// Each call makes a new object, so a request built here can match a stored record by value but
// never by address.
JpcPtr jpc(int j, int p, int c) { return JpcPtr(new jpcRes(Spin(j, 1), p, c)); }

// Raises the log level for one scope. The destructor sets INFO rather than the earlier level, so
// tests that expect a silent constructor can run afterwards.
class DebugLevel {
public:
  DebugLevel() { ErrLogger::instance()->setLevel(log4cpp::Priority::DEBUG); }
  ~DebugLevel() { ErrLogger::instance()->setLevel(log4cpp::Priority::INFO); }
};

// Turns ".cc:208: " into ".cc:N: ", so that moving code in the logging source does not break the
// expected text.
std::string withoutLineNumbers(const std::string& text) {
  return std::regex_replace(text, std::regex("\\.cc:[0-9]+: "), ".cc:N: ");
}

// The parameter is jmax. It must not exceed 3, where kRows ends, or the expected lists would be
// too short.
class PbarpStatesWorkedExample : public ::testing::TestWithParam<int> {};

TEST_P(PbarpStatesWorkedExample, ListsInOrder) {
  const int jmax = GetParam();
  const pbarpStates states(jmax);

  std::vector<std::string> expectedJpcls, expectedJpcsm, expectedAll;
  std::vector<double> expectedCg;
  for (const Row& row : kRows) {
    if (row.j > jmax) continue;
    const std::string jpcName =
        "J" + std::to_string(row.j) + "P" + std::to_string(row.P) + "C" + std::to_string(row.C);
    expectedJpcls.push_back(jpcName + "L" + std::to_string(row.L) + "S" + std::to_string(row.S));
    // The L-S name pushed just above is the prefix of each full state name, so back() must still
    // be that of the current row.
    for (const auto& m : row.kept) {
      expectedJpcsm.push_back(jpcName + "S" + std::to_string(row.S) + "M" + std::to_string(m.first));
      expectedAll.push_back(expectedJpcls.back() + "M" + std::to_string(m.first));
      expectedCg.push_back(m.second);
    }
  }

  EXPECT_EQ(names(states.jpclsStates()), expectedJpcls);
  // Extraction groups by requested J^PC. This still gives table order because rows of equal J^PC
  // are adjacent, and 1^-- lists its three projections twice, for L=0 and L=2.
  EXPECT_EQ(names(states.extractJPCSMStates(states.jpcStates())), expectedJpcsm);
  const auto all = states.allStates();
  // Must be fatal on a mismatch, because the loop below indexes expectedCg with positions from
  // this list.
  ASSERT_EQ(names(all), expectedAll);
  for (size_t i = 0; i < all.size(); ++i) EXPECT_NEAR(all[i]->ClebschG, expectedCg[i], 1e-12) << all[i]->name();

  EXPECT_EQ(names(states.jpcStates()), upTo(kJpcStates, jmax));
  EXPECT_EQ(names(states.singletStates()), upTo(kSinglet, jmax));
  EXPECT_EQ(names(states.tripletM0States()), upTo(kTripletM0, jmax));
  EXPECT_EQ(names(states.tripletMp1States()), upTo(kTripletM1, jmax));
  EXPECT_EQ(names(states.tripletMm1States()), upTo(kTripletM1, jmax));
}

TEST_P(PbarpStatesWorkedExample, SubListsShareTheRecordsOfTheJpcList) {
  const pbarpStates states(GetParam());
  const auto jpcs = states.jpcStates();
  for (const auto& list : {states.singletStates(), states.tripletM0States(), states.tripletMp1States(),
                           states.tripletMm1States()}) {
    for (const auto& record : list) {
      bool shared = false;
      // Compares addresses, not values: the enumeration passes the same pointer to the J^PC list
      // and to the spin lists, and a copy with equal quantum numbers would not count.
      for (const auto& held : jpcs) shared = shared || held.get() == record.get();
      EXPECT_TRUE(shared) << record->name();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Jmax0To3, PbarpStatesWorkedExample, ::testing::Values(0, 1, 2, 3));

TEST(PbarpStatesTest, CountsForJmaxOne) {
  const pbarpStates states(1);
  // Six table rows have J<=1, and their kept projections add up to 1+1+3+3+1+2 = 11.
  EXPECT_EQ(states.jpclsStates().size(), 6u);
  EXPECT_EQ(states.allStates().size(), 11u);
  // Also 11, since entries that differ only in L are not merged.
  EXPECT_EQ(states.extractJPCSMStates(states.jpcStates()).size(), 11u);
}

TEST(PbarpStatesTest, NegativeJmaxGivesEmptyListsAndOnlyTheHeading) {
  // The loop over J starts at 0 and so never runs for -1.
  const pbarpStates states(-1);
  EXPECT_TRUE(states.jpcStates().empty());
  EXPECT_TRUE(states.allStates().empty());
  EXPECT_TRUE(states.jpclsStates().empty());
  EXPECT_TRUE(states.singletStates().empty());
  EXPECT_TRUE(states.tripletM0States().empty());
  EXPECT_TRUE(states.tripletMp1States().empty());
  EXPECT_TRUE(states.tripletMm1States().empty());
  std::ostringstream os;
  states.print(os);
  EXPECT_EQ(os.str(), "initital states of the pbar p annihilation for Jmax = -1 are: \n");
}

TEST(PbarpStatesTest, DefaultEnumeratesUpToJTen) {
  const pbarpStates byDefault;
  const pbarpStates ten(10);
  std::ostringstream a, b;
  byDefault.print(a);
  ten.print(b);
  EXPECT_EQ(a.str(), b.str());
  // j = 0 gives 0^-+ and 0^++; every higher j three J^PC.
  EXPECT_EQ(byDefault.jpcStates().size(), 32u);
  // For J=10, P=+1 comes last and needs odd L, 9 or 11, with S=1, so C=+1 is the only choice.
  EXPECT_EQ(byDefault.jpcStates().back()->name(), "J10P1C1");
}

TEST(PbarpStatesTest, PrintForJmaxOne) {
  const pbarpStates states(1);
  std::ostringstream os;
  states.print(os);
  // The stream's default precision of six significant digits gives -0.57735 and 0.316228.
  EXPECT_EQ(os.str(),
            "initital states of the pbar p annihilation for Jmax = 1 are: \n"
            "J=0\tP=-1\tC=1\tL=0\tS=0\tM=0\tClebschGordan=1\n"
            "J=0\tP=1\tC=1\tL=1\tS=1\tM=0\tClebschGordan=-0.57735\n"
            "J=1\tP=-1\tC=-1\tL=0\tS=1\tM=-1\tClebschGordan=1\n"
            "J=1\tP=-1\tC=-1\tL=0\tS=1\tM=0\tClebschGordan=1\n"
            "J=1\tP=-1\tC=-1\tL=0\tS=1\tM=1\tClebschGordan=1\n"
            "J=1\tP=-1\tC=-1\tL=2\tS=1\tM=-1\tClebschGordan=0.316228\n"
            "J=1\tP=-1\tC=-1\tL=2\tS=1\tM=0\tClebschGordan=-0.632456\n"
            "J=1\tP=-1\tC=-1\tL=2\tS=1\tM=1\tClebschGordan=0.316228\n"
            "J=1\tP=1\tC=-1\tL=1\tS=0\tM=0\tClebschGordan=1\n"
            "J=1\tP=1\tC=1\tL=1\tS=1\tM=-1\tClebschGordan=0.707107\n"
            "J=1\tP=1\tC=1\tL=1\tS=1\tM=1\tClebschGordan=-0.707107\n");
}

TEST(PbarpStatesTest, ExtractionsFollowTheRequestOrder) {
  const pbarpStates states(2);
  // Deliberately not in enumeration order, and J=5 lies beyond jmax=2, so that request must add
  // nothing.
  const std::vector<JpcPtr> request = {jpc(1, 1, -1), jpc(0, -1, 1), jpc(1, -1, -1), jpc(5, 1, 1)};

  EXPECT_EQ(names(states.extractJPCLSMStates(request)),
            (std::vector<std::string>{"J1P1C-1L1S0M0", "J0P-1C1L0S0M0", "J1P-1C-1L0S1M-1", "J1P-1C-1L0S1M0",
                                      "J1P-1C-1L0S1M1", "J1P-1C-1L2S1M-1", "J1P-1C-1L2S1M0", "J1P-1C-1L2S1M1"}));
  // The three 1^-- projections appear twice, once through L=0 and once through L=2, although L is
  // not in these names.
  EXPECT_EQ(names(states.extractJPCSMStates(request)),
            (std::vector<std::string>{"J1P1C-1S0M0", "J0P-1C1S0M0", "J1P-1C-1S1M-1", "J1P-1C-1S1M0",
                                      "J1P-1C-1S1M1", "J1P-1C-1S1M-1", "J1P-1C-1S1M0", "J1P-1C-1S1M1"}));
  EXPECT_EQ(names(states.extractJPCLSStates(jpc(1, -1, -1))),
            (std::vector<std::string>{"J1P-1C-1L0S1", "J1P-1C-1L2S1"}));
  // 1^-+ cannot be formed: P=-1 needs even L, and J=1 then requires S=1, which gives C=-1.
  EXPECT_TRUE(states.extractJPCLSStates(jpc(1, -1, 1)).empty());

  // The request order survives, with 1^+- ahead of 0^-+, and 1^-- drops out because it has no S=0
  // state.
  EXPECT_EQ(names(states.extractSingletStates(request)), (std::vector<std::string>{"J1P1C-1", "J0P-1C1"}));
  EXPECT_EQ(names(states.extractTripletM0States(request)), (std::vector<std::string>{"J1P-1C-1"}));
}

TEST(PbarpStatesTest, TripletM1ExtractionTakesTheMPlusOneRecords) {
  const pbarpStates states(1);
  // 1^+- exists only as a singlet, so just 1^-- is found.
  const auto found = states.extractTripletM1States({jpc(1, -1, -1), jpc(1, 1, -1)});
  ASSERT_EQ(names(found), (std::vector<std::string>{"J1P-1C-1"}));
  // The result shares the stored record instead of the request's own object.
  EXPECT_EQ(found[0].get(), states.tripletMp1States()[0].get());
}

TEST(PbarpStatesTest, FillVecKeepsTheFirstOfEqualRecords) {
  // With jmax=-1 the object starts with empty lists, and fillVec works on the list passed in.
  pbarpStates states(-1);
  std::vector<JpcPtr> list;
  const JpcPtr first = jpc(1, -1, -1);
  states.fillVec(first, list);
  // The added L and S play no part in the comparison through jpcRes, so this counts as equal to
  // first and is dropped.
  states.fillVec(JpcPtr(new JPCLS(jpc(1, -1, -1), Spin(2, 1), Spin(1, 1))), list);
  // Differs in C alone, which is enough to be a new entry.
  states.fillVec(jpc(1, -1, 1), list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].get(), first.get());
  EXPECT_EQ(list[1]->name(), "J1P-1C1");
}

// The ALERT goes to std::cout; send it to stderr where the death test looks.
TEST(PbarpStatesDeathTest, FillVecWithAnEmptyPointerIsFatal) {
  // The statement runs in a child process, so neither the exit nor the redirected std::cout
  // reaches the other tests. In this case the pointer handed in is empty.
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        pbarpStates states(-1);
        std::vector<JpcPtr> list;
        states.fillVec(JpcPtr(), list);
      },
      ::testing::ExitedWithCode(1), "ALERT: /pbarpStates.cc:[0-9]+: shared object containss 0 pointer!!!");
  // Here the argument is valid and the list holds one empty pointer, which the search for an equal
  // entry runs into.
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        pbarpStates states(-1);
        std::vector<JpcPtr> list(1);
        states.fillVec(jpc(0, 1, 1), list);
      },
      ::testing::ExitedWithCode(1), "ALERT: /pbarpStates.cc:[0-9]+: shared object containss 0 pointer!!!");
}

TEST(PbarpStatesTest, DebugLogForJmaxZero) {
  std::string log;
  {
    // The log is read while the capture is still alive. Leaving the block then ends the capture
    // first and resets the level last, before anything is compared.
    DebugLevel debug;
    CoutCapture capture;
    pbarpStates states(0);
    log = capture.text();
  }
  // For L=1, S=1, J=0 the M=-1 and M=+1 coefficients are logged as 0 before those projections are
  // discarded.
  EXPECT_EQ(withoutLineNumbers(log),
            "DEBUG: /pbarpStates.cc:N: valid LS combinations for JP(pbar p)=0 -1\n"
            "DEBUG: /pbarpStates.cc:N: L=0 S=0 ==> C=1\n"
            "DEBUG: /pbarpStates.cc:N: Clebsch(L,0,S,M=0, j,M=0): 1\n"
            "DEBUG: /pbarpStates.cc:N: valid LS combinations for JP(pbar p)=0 1\n"
            "DEBUG: /pbarpStates.cc:N: L=1 S=1 ==> C=1\n"
            "DEBUG: /pbarpStates.cc:N: Clebsch(L,0,S,M=-1, j,M=-1): 0\n"
            "DEBUG: /pbarpStates.cc:N: Clebsch(L,0,S,M=0, j,M=0): -0.57735\n"
            "DEBUG: /pbarpStates.cc:N: Clebsch(L,0,S,M=1, j,M=1): 0\n"
            "DEBUG: /pbarpStates.cc:N: \n\n");
}

// Needs the level to be INFO on entry, which DebugLevel restores after use.
TEST(PbarpStatesTest, NoLogAtInfoLevel) {
  CoutCapture capture;
  pbarpStates states(2);
  EXPECT_EQ(capture.text(), "");
}

}  // namespace
