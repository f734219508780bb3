/*
 * Tests the plain record, the handle that points to it and the name-sorted table of such handles,
 * from the inside out. A helper builds records with known values, and most table tests share a
 * fixture holding two of them. Handles and table refer to objects they do not own, so the tests
 * compare addresses to tell sharing from copying, and printed lines to compare many fields at
 * once. Refused calls run under a capture of standard output so that their warnings can be read.
 */
#include "Particle/ParticleTable.hh"

#include "ErrLogger/testing/LogCapture.hh"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <sstream>

namespace {


// Builds a record whose upper and lower errors differ (0.001 and 0.002 for the mass), so that an
// accessor returning the wrong one is noticed. The three parities stay undefined; tests that need
// one set it themselves.
ParticleData record(const std::string& name, double mass) {
  ParticleData d;
  d.type = meson;
  d.name = name;
  d.texName = "\\" + name;
  d.mass = ErrValue(mass, 0.001, 0.002);
  d.width = ErrValue(0.1, 0.01, 0.02);
  d.charge = 3;
  d.twoJ = 1;
  d.iso = 1;
  d.isoThree = -1;
  d.strange = 1;
  d.charm = -1;
  d.dynamicFunction = relBW;
  return d;
}

TEST(Parity, HoldsOnlyMinusOneToOne) {
  EXPECT_EQ(Parity().parity(), -2);
  // Pairs of constructor argument and stored value: -1, 0 and 1 are kept, and anything else, such
  // as 2 or -5, becomes -2, the undefined value that the default constructor gives too.
  const std::pair<int, int> cases[] = {{1, 1}, {0, 0}, {-1, -1}, {2, -2}, {-5, -2}, {-2, -2}};
  for (const auto& c : cases) EXPECT_EQ(Parity(c.first).parity(), c.second) << c.first;
}

TEST(ParticleData, DefaultAndCopy) {
  ParticleData d;
  EXPECT_TRUE(d.name.empty());
  EXPECT_TRUE(d.texName.empty());
  EXPECT_EQ(d.mass.mean(), 0.);
  EXPECT_EQ(d.width.minusErr(), 0.);
  EXPECT_EQ(d.parity.parity(), -2);
  EXPECT_EQ(d.chargeParity.parity(), -2);
  EXPECT_EQ(d.gParity.parity(), -2);

  ParticleData original = record("rho", 0.775);
  original.parity = Parity(-1);
  ParticleData copy(&original);
  // One comparison of the printed lines covers the numbers and parities; the TeX name and the line
  // shape are not printed and are therefore compared separately below.
  std::ostringstream a, b;
  Particle(original).print(a);
  Particle(copy).print(b);
  EXPECT_EQ(a.str(), b.str());
  EXPECT_EQ(copy.texName, original.texName);
  EXPECT_EQ(copy.dynamicFunction, relBW);
}

TEST(Particle, AccessorsReadTheRecord) {
  ParticleData d = record("K", 0.4937);
  Particle p(d);
  Particle same(p);
  // Copying a handle copies the pointer only, so both handles lead to d.
  EXPECT_EQ(same.data(), &d);
  EXPECT_EQ(p.name(), "K");
  EXPECT_EQ(p.texName(), "\\K");
  EXPECT_EQ(p.type(), meson);
  EXPECT_EQ(p.charge(), 3);
  EXPECT_DOUBLE_EQ(p.mass(), 0.4937);
  EXPECT_DOUBLE_EQ(p.massErr().minusErr(), 0.002);
  EXPECT_DOUBLE_EQ(p.width(), 0.1);
  EXPECT_DOUBLE_EQ(p.widthErr().plusErr(), 0.01);
  EXPECT_EQ(p.twoJ(), 1);
  EXPECT_DOUBLE_EQ(p.J(), 0.5);
  EXPECT_EQ(p.iso(), 1);
  EXPECT_EQ(p.iso3(), -1);
  EXPECT_EQ(p.strange(), 1);
  EXPECT_EQ(p.charm(), -1);
  EXPECT_EQ(p.dynFctType(), relBW);
  p.parity() = Parity(1);  // the handle gives access to the record itself
  EXPECT_EQ(d.parity.parity(), 1);
  EXPECT_EQ(p.chargeParity().parity(), -2);
  EXPECT_EQ(p.gParity().parity(), -2);
  EXPECT_EQ(Particle().data(), nullptr);
}

TEST(Particle, PrintsOneLabelledLine) {
  ParticleData d = record("x", 1.5);
  d.parity = Parity(-1);
  Particle p(d);
  // A value with errors is printed as mean+upper-lower. C and G were never set and show as -2, and
  // charm is printed before strange.
  const std::string expected =
      "x\tmass=1.5+0.001-0.002\twidth=0.1+0.01-0.02\t3*q=3\t2*J=1\tP=-1\tC=-2\tG=-2\tI=1\tI3=-1\tcharm=-1\tstrange=1\n";
  std::ostringstream printed, streamed;
  p.print(printed);
  streamed << p;
  EXPECT_EQ(printed.str(), expected);
  EXPECT_EQ(streamed.str(), expected);
}

using Accessor = std::function<void(const Particle&)>;

TEST(ParticleDeathTest, EveryAccessorWithoutRecordEndsTheProcess) {
  const Accessor accessors[] = {
      [](const Particle& p) { p.name(); },     [](const Particle& p) { p.texName(); },
      [](const Particle& p) { p.type(); },     [](const Particle& p) { p.charge(); },
      [](const Particle& p) { p.massErr(); },  [](const Particle& p) { p.widthErr(); },
      [](const Particle& p) { p.mass(); },     [](const Particle& p) { p.width(); },
      [](const Particle& p) { p.twoJ(); },     [](const Particle& p) { p.J(); },
      [](const Particle& p) { p.parity(); },   [](const Particle& p) { p.chargeParity(); },
      [](const Particle& p) { p.gParity(); },  [](const Particle& p) { p.iso(); },
      [](const Particle& p) { p.iso3(); },     [](const Particle& p) { p.strange(); },
      [](const Particle& p) { p.charm(); },    [](const Particle& p) { p.dynFctType(); },
      [](const Particle& p) { std::ostringstream o; p.print(o); },
  };
  // Counts along with the loop only to tell in a failure message which accessor did not end the
  // process.
  int i = 0;
  for (const Accessor& access : accessors) {
    // The block runs in a child process, so neither the exit nor the changed descriptor reaches
    // the test runner. The pattern is matched against the child's standard error, hence the log
    // has to be redirected there before the access.
    EXPECT_EXIT(
        {
          dup2(2, 1);  // the log goes to standard output
          access(Particle());
        },
        testing::ExitedWithCode(1), "^ALERT: /Particle\\.cc:[0-9]+: Error::Particle: accessing uninitialized data\n")
        << "accessor " << i;
    ++i;
  }
}

// Two particles 1 % apart, so that a single mass can match both. The higher name is added first,
// which makes name order differ from insertion order. The table keeps the addresses of pa and pb,
// and these point to a and b, so all of them are members that live as long as the test.
class TableOfTwo : public testing::Test {
protected:
  ParticleData a = record("a", 1.00);
  ParticleData b = record("b", 1.01);
  Particle pa{a}, pb{b};
  ParticleTable table;
  void SetUp() override {
    table.addParticle(&pb);
    table.addParticle(&pa);
  }
};

TEST_F(TableOfTwo, LookupByName) {
  EXPECT_EQ(table.particle(std::string("a")), &pa);
  EXPECT_EQ(table.particle(std::string("b")), &pb);
  EXPECT_EQ(table.particle(std::string("c")), nullptr);
  EXPECT_EQ(table.particle(std::string("A")), nullptr);
}

TEST_F(TableOfTwo, LookupByMassTakesTheFirstNameWithinTwoPercent) {
  EXPECT_EQ(table.particle(1.005), &pa);  // b is closer in mass, a comes first
  EXPECT_EQ(table.particle(1.03), &pb);   // 2.9 % from a, 1.9 % from b
  EXPECT_EQ(table.particle(2.0), nullptr);
  EXPECT_EQ(table.particle(0.0), nullptr);
  EXPECT_EQ(table.particle(std::nan("")), nullptr);
}

TEST(ParticleTable, MassToleranceIsRelativeToTheGivenMass) {
  ParticleData pi0 = record("pi0", 0.1349766), heavy = record("heavy", 0.1378);
  Particle p0(pi0), ph(heavy);
  // Each particle gets its own table: in a shared one the lookup would return pi0 and hide that
  // heavy is out of range.
  ParticleTable withPi0, withHeavy;
  withPi0.addParticle(&p0);
  withHeavy.addParticle(&ph);
  EXPECT_EQ(withPi0.particle(0.135), &p0);
  EXPECT_EQ(withHeavy.particle(0.135), nullptr);  // |0.1378 - 0.135| / 0.135 = 2.07 %
}

TEST_F(TableOfTwo, DuplicateNameKeepsTheFirst) {
  ParticleData other = record("a", 5.0);
  Particle po(other);
  // The return value is true although po is ignored; only a lookup shows which particle is in the
  // table.
  EXPECT_TRUE(table.addParticle(&po));
  EXPECT_EQ(table.particle(std::string("a")), &pa);
}

TEST_F(TableOfTwo, CloneCopiesEverythingButTheName) {
  bool ok = false;
  EXPECT_EQ(capturedStdout([&] { ok = table.clone("a2", "a"); }), "");
  ASSERT_TRUE(ok);
  Particle* clone = table.particle(std::string("a2"));
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone->data(), &a);
  EXPECT_EQ(clone->texName(), "\\a");
  std::ostringstream original, copied;
  pa.print(original);
  clone->print(copied);
  // A printed line begins with the name, so dropping the one character "a" and putting "a2" in
  // front gives the line expected of the clone.
  EXPECT_EQ(copied.str(), "a2" + original.str().substr(1));

  // Editing the clone leaves the original alone.
  EXPECT_TRUE(table.modifyMass("a2", 3.0));
  // The pointer was fetched before the change and still shows 3.0, because modifyMass edits the
  // record behind the stored handle.
  EXPECT_DOUBLE_EQ(clone->mass(), 3.0);
  EXPECT_DOUBLE_EQ(pa.mass(), 1.0);
}

TEST_F(TableOfTwo, RefusedClonesWarnAndChangeNothing) {
  struct Case {
    std::string newName, oldName, message;
  };
  const Case cases[] = {
      {"a", "b", "ParticleTable: can not clone to already existing particle a"},
      {"c", "missing", "ParticleTable: cannot clone, missing does not exist!"},
  };
  for (const Case& c : cases) {
    // Starts as true so that the false checked below must come from the call.
    bool ok = true;
    const std::string log = capturedStdout([&] { ok = table.clone(c.newName, c.oldName); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("WARN: /ParticleTable.cc:"), std::string::npos) << log;
    EXPECT_NE(log.find(c.message + "\n"), std::string::npos) << log;
  }
  EXPECT_EQ(table.particle(std::string("c")), nullptr);
  // Still 1.0 and not the 1.01 of b, so the refused clone did not replace the record of a.
  EXPECT_DOUBLE_EQ(table.particle(std::string("a"))->mass(), 1.0);

  // The same clone twice: the second is refused.
  EXPECT_TRUE(table.clone("a3", "a"));
  bool again = true;
  const std::string log = capturedStdout([&] { again = table.clone("a3", "a"); });
  EXPECT_FALSE(again);
  EXPECT_NE(log.find("can not clone to already existing particle a3"), std::string::npos);
}

TEST_F(TableOfTwo, ModifyMassAndWidthKeepTheErrors) {
  EXPECT_TRUE(table.modifyMass("b", 2.5));
  EXPECT_TRUE(table.modifyWidth("b", 0.3));
  EXPECT_DOUBLE_EQ(pb.mass(), 2.5);
  // The errors are those given by the record helper; only the means were replaced.
  EXPECT_DOUBLE_EQ(pb.massErr().plusErr(), 0.001);
  EXPECT_DOUBLE_EQ(pb.massErr().minusErr(), 0.002);
  EXPECT_DOUBLE_EQ(pb.width(), 0.3);
  EXPECT_DOUBLE_EQ(pb.widthErr().minusErr(), 0.02);

  bool ok = true;
  std::string log = capturedStdout([&] { ok = table.modifyMass("zz", 1.0); });
  EXPECT_FALSE(ok);
  EXPECT_NE(log.find("ParticleTable::modifyMass: zz not found!\n"), std::string::npos) << log;
  log = capturedStdout([&] { ok = table.modifyWidth("zz", 1.0); });
  EXPECT_FALSE(ok);
  EXPECT_NE(log.find("ParticleTable::modifyWidth: zz not found!\n"), std::string::npos) << log;
}

TEST_F(TableOfTwo, PrintsInNameOrder) {
  std::ostringstream expected, printed;
  pa.print(expected);
  pb.print(expected);
  // b was added before a, so a matching text shows that the order comes from the names.
  table.print(printed);
  EXPECT_EQ(printed.str(), expected.str());
}

}  // namespace
