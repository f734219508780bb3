/*
 * Tests for the quantum-number records: construction, equality, ordering, names and printed text.
 * Small factory helpers build records from bare numbers, each call creating new objects, so
 * equality checks compare contents and not addresses. Several tests go through a jpcRes reference
 * or pointer to pin down which functions dispatch virtually and which overloads see only J^PC. One
 * test uses the ordering as a map key comparison, where equal records have to fall together.
 */
#include "PwaUtils/DataUtils.hh"

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Utils/ZulvaneCollectionUtils.hh"

namespace {

typedef boost::shared_ptr<const jpcRes> JpcPtr;
typedef boost::shared_ptr<const JPCLS> JpclsPtr;

JpcPtr jpc(Spin j, int p, int c) { return JpcPtr(new jpcRes(j, p, c)); }

// Builds a fresh J^PC record on each call, so two results never share one even when their numbers
// agree.
JpclsPtr jpcls(Spin j, int p, int c, Spin l, Spin s) { return JpclsPtr(new JPCLS(jpc(j, p, c), l, s)); }

boost::shared_ptr<const JPCLSM> jpclsm(Spin j, int p, int c, Spin l, Spin s, Spin m, double cg) {
  return boost::shared_ptr<const JPCLSM>(new JPCLSM(jpcls(j, p, c, l, s), m, cg));
}

// Takes the record by const reference, so print dispatches virtually and a derived record passed
// as its base still gives its full text.
template <typename Record>
std::string printed(const Record& record) {
  std::ostringstream os;
  record.print(os);
  return os.str();
}

TEST(DataUtilsTest, ConstructorsCopyTheQuantumNumbers) {
  // A half-integer spin is used so that any rounding to a whole number on the way through the
  // constructors would show.
  const JpcPtr base = jpc(Spin(3, 2), -1, 1);
  const jpcRes copy(base);
  EXPECT_EQ(copy.J.Numerator(), 3);
  EXPECT_EQ(copy.J.Denominator(), 2);
  EXPECT_EQ(copy.P, -1);
  EXPECT_EQ(copy.C, 1);

  const JpclsPtr ls(new JPCLS(base, Spin(2, 1), Spin(1, 2)));
  const JPCLS lsCopy(ls);
  EXPECT_EQ(lsCopy.name(), "J3/2P-1C1L2S1/2");

  const JPCSM sm(base, Spin(1, 2), Spin(-1, 2));
  EXPECT_EQ(sm.name(), "J3/2P-1C1S1/2M-1/2");

  const JPCLSM lsm(ls, Spin(1, 2), 0.25);
  EXPECT_EQ(lsm.name(), "J3/2P-1C1L2S1/2M1/2");
  EXPECT_DOUBLE_EQ(lsm.ClebschG, 0.25);
  // The jpc link stays empty after construction; the J^PC values are in the inherited fields
  // instead.
  EXPECT_FALSE(lsm.jpc);
}

TEST(DataUtilsTest, DerivedRecordsEqualTheirPlainJpc) {
  const jpcRes oneMM(Spin(1, 1), -1, -1);
  const jpcRes oneMP(Spin(1, 1), -1, 1);
  const JPCLS ls(jpc(Spin(1, 1), -1, -1), Spin(0, 1), Spin(1, 1));
  const JPCSM sm(jpc(Spin(1, 1), -1, -1), Spin(1, 1), Spin(-1, 1));
  const JPCLSM lsm(jpcls(Spin(1, 1), -1, -1, Spin(2, 1), Spin(1, 1)), Spin(0, 1), -0.63);

  // Pointers to the base keep the derived objects intact; a vector of jpcRes values would slice
  // off L, S and M.
  const std::vector<const jpcRes*> records = {&ls, &sm, &lsm};
  for (const jpcRes* record : records) {
    SCOPED_TRACE(record->name());
    // The static type is jpcRes, so the call reaches each derived override of the J^PC comparison.
    EXPECT_TRUE(*record == oneMM);
    EXPECT_FALSE(*record == oneMP);
    // Through the base reference ordering looks at J^PC only.
    EXPECT_FALSE(*record < oneMM);
    EXPECT_FALSE(oneMM < *record);
    // J and P tie here, so C decides: -1 is less than 1.
    EXPECT_TRUE(*record < oneMP);
  }
  // A plain J^PC compared with a derived record sees only J^PC as well.
  EXPECT_TRUE(oneMM == ls);
}

TEST(DataUtilsTest, SpinsEqualWithinToleranceWhateverTheirForm) {
  // 2/2 and 1/1 are the same spin.
  EXPECT_TRUE(*jpcls(Spin(2, 2), 1, 1, Spin(0, 1), Spin(1, 1)) == *jpcls(Spin(1, 1), 1, 1, Spin(0, 1), Spin(1, 1)));
  // The values differ by a whole unit, far outside the tolerance, although numerator and
  // denominator look alike in form.
  EXPECT_FALSE(*jpcls(Spin(1, 2), 1, 1, Spin(0, 1), Spin(1, 1)) == *jpcls(Spin(3, 2), 1, 1, Spin(0, 1), Spin(1, 1)));
}

TEST(DataUtilsTest, JpcOrderingSortsMinusBeforePlus) {
  // 0^-+ < 0^++ < 1^-- < 1^+- < 1^++
  const std::vector<jpcRes> ascending = {jpcRes(Spin(0, 1), -1, 1), jpcRes(Spin(0, 1), 1, 1),
                                         jpcRes(Spin(1, 1), -1, -1), jpcRes(Spin(1, 1), 1, -1),
                                         jpcRes(Spin(1, 1), 1, 1)};
  // Checks every ordered pair, including each element with itself. This covers both directions and
  // confirms that nothing is less than itself, as a strict ordering requires.
  for (size_t i = 0; i < ascending.size(); ++i) {
    for (size_t k = 0; k < ascending.size(); ++k) {
      EXPECT_EQ(ascending[i] < ascending[k], i < k) << i << " " << k;
      EXPECT_EQ(ascending[i] == ascending[k], i == k) << i << " " << k;
    }
  }
}

TEST(DataUtilsTest, JpclsOrderingIsLexicographicOverJPCLS) {
  struct Case {
    JpclsPtr smaller, larger;
  };
  // Each pair isolates one deciding field. In the last two, the later fields point the other way:
  // J=1 precedes J=2 although its L is 3 against 0, and P=-1 precedes P=1 although both C and L
  // are larger.
  const std::vector<Case> cases = {
      {jpcls(Spin(1, 1), -1, -1, Spin(0, 1), Spin(1, 1)), jpcls(Spin(1, 1), -1, -1, Spin(2, 1), Spin(1, 1))},
      // C is compared before L.
      {jpcls(Spin(1, 1), 1, -1, Spin(1, 1), Spin(0, 1)), jpcls(Spin(1, 1), 1, 1, Spin(1, 1), Spin(1, 1))},
      {jpcls(Spin(1, 1), 1, 1, Spin(1, 1), Spin(0, 1)), jpcls(Spin(1, 1), 1, 1, Spin(1, 1), Spin(1, 1))},
      {jpcls(Spin(1, 1), 1, 1, Spin(3, 1), Spin(1, 1)), jpcls(Spin(2, 1), -1, -1, Spin(0, 1), Spin(0, 1))},
      {jpcls(Spin(1, 1), -1, 1, Spin(4, 1), Spin(1, 1)), jpcls(Spin(1, 1), 1, -1, Spin(0, 1), Spin(0, 1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smaller->name() + " < " + c.larger->name());
    EXPECT_TRUE(*c.smaller < *c.larger);
    EXPECT_FALSE(*c.larger < *c.smaller);
    EXPECT_FALSE(*c.smaller == *c.larger);
    EXPECT_FALSE(*c.smaller < *c.smaller);
    // Rebuilds the record from its own fields, so equality must come from the values and not from
    // object identity.
    EXPECT_TRUE(*c.smaller == *jpcls(c.smaller->J, c.smaller->P, c.smaller->C, c.smaller->L, c.smaller->S));
  }
}

TEST(DataUtilsTest, JpcsmOrderingIsLexicographicOverJPCSM) {
  const JpcPtr oneMM = jpc(Spin(1, 1), -1, -1);
  const JPCSM s0(oneMM, Spin(0, 1), Spin(0, 1));
  const JPCSM s1mMinus(oneMM, Spin(1, 1), Spin(-1, 1));
  const JPCSM s1mPlus(oneMM, Spin(1, 1), Spin(1, 1));
  // S is decided before M: 0 is less than 1, even though M=0 is greater than M=-1.
  EXPECT_TRUE(s0 < s1mMinus);
  EXPECT_TRUE(s1mMinus < s1mPlus);
  EXPECT_FALSE(s1mPlus < s1mMinus);
  EXPECT_FALSE(s1mPlus == s1mMinus);
  EXPECT_TRUE(s1mPlus == JPCSM(jpc(Spin(1, 1), -1, -1), Spin(1, 1), Spin(1, 1)));
}

TEST(DataUtilsTest, JpclsmIgnoresTheCoefficient) {
  const auto a = jpclsm(Spin(1, 1), -1, -1, Spin(2, 1), Spin(1, 1), Spin(0, 1), -0.632456);
  const auto b = jpclsm(Spin(1, 1), -1, -1, Spin(2, 1), Spin(1, 1), Spin(0, 1), 0.5);
  EXPECT_TRUE(*a == *b);
  // Neither record is less than the other, so an ordered container using this comparison would
  // treat them as one key, in agreement with operator==.
  EXPECT_FALSE(*a < *b);
  EXPECT_FALSE(*b < *a);

  const auto mMinus = jpclsm(Spin(1, 1), -1, -1, Spin(2, 1), Spin(1, 1), Spin(-1, 1), 0.3);
  // J^PC, L and S all tie, so M decides with -1 before 0.
  EXPECT_TRUE(*mMinus < *a);
  EXPECT_FALSE(*mMinus == *a);
  // As JPCLS they are the same coupling.
  EXPECT_TRUE(*mMinus == static_cast<const JPCLS&>(*a));
  // L is compared before M.
  const auto lower = jpclsm(Spin(1, 1), -1, -1, Spin(0, 1), Spin(1, 1), Spin(1, 1), 1.);
  // L=0 precedes L=2 although M=1 is greater than M=-1.
  EXPECT_TRUE(*lower < *mMinus);
}

TEST(DataUtilsTest, SharedPtrLessMapMergesEqualRecordsAndIteratesInOrder) {
  // The comparator has to order by the records pointed to; ordering by address would keep all five
  // insertions below as separate keys.
  std::map<JpclsPtr, int, zulvane::Collection::SharedPtrLess> byCoupling;
  byCoupling[jpcls(Spin(2, 1), -1, -1, Spin(1, 1), Spin(1, 1))] = 1;
  byCoupling[jpcls(Spin(1, 1), 1, -1, Spin(2, 1), Spin(1, 1))] = 2;
  byCoupling[jpcls(Spin(1, 1), -1, -1, Spin(1, 1), Spin(1, 1))] = 3;
  byCoupling[jpcls(Spin(1, 1), 1, -1, Spin(0, 1), Spin(1, 1))] = 4;
  // A distinct pointer to an equal record is the same key.
  byCoupling[jpcls(Spin(1, 1), -1, -1, Spin(1, 1), Spin(1, 1))] = 5;

  std::vector<std::string> names;
  for (const auto& entry : byCoupling) names.push_back(entry.first->name());
  // The expected order follows J, then P, C and L, and not the order of insertion: the J=2 record
  // went in first and comes out last.
  EXPECT_EQ(names, (std::vector<std::string>{"J1P-1C-1L1S1", "J1P1C-1L0S1", "J1P1C-1L2S1", "J2P-1C-1L1S1"}));
  EXPECT_EQ(byCoupling.size(), 4u);
  // The fifth assignment found the key stored with 3 and overwrote its value, so there are four
  // entries and the first one holds 5.
  EXPECT_EQ(byCoupling.begin()->second, 5);
  // Lookup with J given as 2/2 finds the key stored as 1/1, because both convert to the same
  // number.
  EXPECT_EQ(byCoupling.count(jpcls(Spin(2, 2), -1, -1, Spin(1, 1), Spin(1, 1))), 1u);
}

TEST(DataUtilsTest, Names) {
  struct Case {
    std::string name, expected;
  };
  // Covers all four record types, with whole, half-integer and negative spins. Whole spins appear
  // without a denominator, and plus signs are not written.
  const std::vector<Case> cases = {
      {jpcRes(Spin(1, 1), -1, -1).name(), "J1P-1C-1"},
      {jpcRes(Spin(0, 1), 1, 1).name(), "J0P1C1"},
      {jpcRes(Spin(1, 2), -1, 1).name(), "J1/2P-1C1"},
      {jpcls(Spin(1, 1), -1, -1, Spin(2, 1), Spin(1, 1))->name(), "J1P-1C-1L2S1"},
      {JPCSM(jpc(Spin(1, 1), -1, -1), Spin(1, 1), Spin(-1, 1)).name(), "J1P-1C-1S1M-1"},
      {jpclsm(Spin(1, 1), -1, -1, Spin(0, 1), Spin(1, 1), Spin(0, 1), 1.)->name(), "J1P-1C-1L0S1M0"},
      {jpclsm(Spin(3, 1), 1, -1, Spin(4, 1), Spin(1, 1), Spin(-1, 1), 0.4)->name(), "J3P1C-1L4S1M-1"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.name, c.expected);
}

TEST(DataUtilsTest, PrintForms) {
  struct Case {
    std::string text, expected;
  };
  // Only the records carrying M end with a newline. The last case passes a coefficient with more
  // digits than the stream's default precision keeps, so the text shows it rounded to six.
  const std::vector<Case> cases = {
      {printed(jpcRes(Spin(1, 1), -1, -1)), "J=1\tP=-1\tC=-1"},
      {printed(*jpcls(Spin(1, 1), -1, -1, Spin(1, 1), Spin(1, 1))), "J=1\tP=-1\tC=-1\tL=1\tS=1"},
      {printed(JPCSM(jpc(Spin(1, 2), 1, 1), Spin(1, 2), Spin(-1, 2))), "J=1/2\tP=1\tC=1\tS=1/2\tM=-1/2\n"},
      {printed(*jpclsm(Spin(1, 1), -1, -1, Spin(0, 1), Spin(1, 1), Spin(0, 1), 1.)),
       "J=1\tP=-1\tC=-1\tL=0\tS=1\tM=0\tClebschGordan=1\n"},
      {printed(*jpclsm(Spin(1, 1), -1, -1, Spin(2, 1), Spin(1, 1), Spin(0, 1), -0.6324555320336759)),
       "J=1\tP=-1\tC=-1\tL=2\tS=1\tM=0\tClebschGordan=-0.632456\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);

  // Through the base, each record prints its own text.
  const auto lsm = jpclsm(Spin(2, 1), 1, 1, Spin(3, 1), Spin(1, 1), Spin(1, 1), 0.5);
  // Binding to the base type shows that print and name are chosen by the actual object, so L, S, M
  // and the coefficient still appear.
  const jpcRes& asBase = *lsm;
  EXPECT_EQ(printed(asBase), "J=2\tP=1\tC=1\tL=3\tS=1\tM=1\tClebschGordan=0.5\n");
  EXPECT_EQ(asBase.name(), "J2P1C1L3S1M1");
}

}  // namespace
