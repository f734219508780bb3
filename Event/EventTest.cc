/*
 * Checks that events keep their particles in order and in single precision, and that the list
 * hands events out and matches particle types by mass. Most lookups use a small hand-made table,
 * and the last test parses the real one. Lists take over the events created here, so the tests do
 * not delete them. Calls that end the process run in a death test's child.
 */
#include "Event/Event.hh"
#include "Event/EventList.hh"

#include "Particle/PdtParser.hh"
#include "Particle/ParticleTable.hh"

#include "ErrLogger/testing/LogCapture.hh"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <deque>
#include <string>

namespace {

// Owns the records and particles that a table only refers to.
struct SmallTable {
  // A deque does not move its elements when it grows at the end, so the pointers given to the
  // table stay valid. A vector could reallocate and leave them dangling.
  std::deque<ParticleData> records;
  std::deque<Particle> particles;
  ParticleTable table;

  void add(const std::string& name, double mass) {
    records.emplace_back();
    records.back().name = name;
    records.back().mass = ErrValue(mass, 0, 0);
    particles.emplace_back(records.back());
    table.addParticle(&particles.back());
  }
};

// An event of particles at rest with the given masses (GeV).
Event* eventAtRest(std::initializer_list<double> masses) {
  Event* event = new Event;
  // With zero momentum the energy equals the mass, so the invariant mass comes out as m.
  for (double m : masses) event->addParticle(m, 0, 0, 0);
  return event;
}

}  // namespace

TEST(EvtPartData, HoldsTheFourVectorInSinglePrecision) {
  const EvtPartData particle(1.0 / 3.0, -2.5, 0.1, 1e-3);
  // Neither 1/3 nor 0.1 is exact in binary, so the expected values are converted to float too and
  // can be compared exactly.
  EXPECT_EQ((*particle.vector4)(0), float(1.0 / 3.0));
  EXPECT_EQ(particle.vector4->Px(), -2.5f);
  EXPECT_EQ(particle.vector4->Py(), 0.1f);
  EXPECT_EQ(particle.vector4->Pz(), 1e-3f);
  for (float pid : particle.pidVector) EXPECT_EQ(pid, 0.0f);
}

TEST(Event, KeepsItsParticlesInOrder) {
  Event event;
  EXPECT_EQ(event.size(), 0);
  event.addParticle(5, 3, 0, 0);
  event.addParticle(1, 0, 0, 0);
  event.addParticle(2, 0, 1, 0);
  // Stops the test on a wrong size, since an index out of range below would end the whole test
  // process.
  ASSERT_EQ(event.size(), 3);
  // Energy 5 and momentum 3 give a mass of sqrt(25 - 9) = 4.
  EXPECT_FLOAT_EQ(event.p4(0)->Mass(), 4.0f);
  EXPECT_EQ((*event.p4(1))(0), 1.0f);
  EXPECT_EQ(event.p4(2)->Py(), 1.0f);
  // Writes through the returned pointer, which must reach the particle's own array and not a copy.
  event.pid(2)[6] = 0.5f;
  EXPECT_EQ(event.particles[2]->pidVector[6], 0.5f);
}

TEST(EventDeathTest, IndexBeyondTheParticlesEndsTheProcess) {
  Event event;
  for (int i = 0; i < 3; ++i) event.addParticle(1, 0, 0, 0);
  // With 3 particles the last valid index is 2, so 3 is the first one refused.
  EXPECT_ALERT_EXIT(event.p4(3), "ALERT: /Event.cc:[0-9]+: accessing 3th of 3 particles");
  EXPECT_ALERT_EXIT(event.pid(7), "ALERT: /Event.cc:[0-9]+: accessing pid of 7th of 3 particles");
  Event empty;
  EXPECT_ALERT_EXIT(empty.p4(0), "accessing 0th of 0 particles");
}

TEST(EventList, HandsOutItsEventsThroughTheCursor) {
  EventList list;
  EXPECT_EQ(list.size(), 0);
  EXPECT_EQ(list.nextEvent(), nullptr);

  Event* first = eventAtRest({1.0});
  Event* second = eventAtRest({2.0, 3.0});
  list.add(first);
  list.add(second);
  EXPECT_EQ(list.size(), 2);

  // The second pass shows that rewind works from the end of the list, and the repeated null that
  // the cursor stays there.
  for (int pass = 0; pass < 2; ++pass) {
    list.rewind();
    EXPECT_EQ(list.nextEvent(), first);
    EXPECT_EQ(list.nextEvent(), second);
    EXPECT_EQ(list.nextEvent(), nullptr);
    EXPECT_EQ(list.nextEvent(), nullptr);
  }
}

TEST(EventListDeathTest, RefusesANullEvent) {
  EventList list;
  EXPECT_ALERT_EXIT(list.add(nullptr), "ALERT: /EventList.cc:[0-9]+: can not add 0 pointer to event list");
}

TEST(EventListDeathTest, ParticleTypesOfAnEmptyListEndTheProcess) {
  EventList list;
  SmallTable pdt;
  EXPECT_ALERT_EXIT(list.findParticleTypes(pdt.table), "ALERT: /EventList.cc:[0-9]+: eventList is empty");
}

TEST(EventList, FindsParticleTypesByTheMassesOfTheFirstEvent) {
  SmallTable pdt;
  pdt.add("pi0", 0.1349766);
  pdt.add("eta", 0.547862);

  EventList list;
  // The mass 0.135 differs from the table's 0.1349766 by about 0.00002 and must still match, so
  // the lookup has to allow a tolerance.
  list.add(eventAtRest({0.135, 0.0, 0.135}));  // pi0, photon, pi0
  list.add(eventAtRest({0.547862, 0.547862, 0.547862}));  // never looked at
  list.rewind();
  // Moves the cursor past the first event, so that after the lookup exactly one event is left to
  // hand out. A lookup that used the cursor would change that.
  Event* cursorBefore = list.nextEvent();

  testing::internal::CaptureStdout();
  EXPECT_FALSE(list.findParticleTypes(pdt.table));
  const std::string log = testing::internal::GetCapturedStdout();

  Particle* pi0 = pdt.table.particle(std::string("pi0"));
  EXPECT_EQ(list.particle(0), pi0);
  EXPECT_EQ(list.particle(1), nullptr);  // a mass of 0 matches nothing
  EXPECT_EQ(list.particle(2), pi0);
  EXPECT_EQ(list.particle(3), nullptr);  // past the positions
  // Position 0 means the log starts with the WARN, so the search from index 1 further down finds
  // only a second one.
  EXPECT_TRUE(log.find("WARN: /EventList.cc:") == 0) << log;
  EXPECT_NE(log.find("did not find a particle with mass 0\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("WARN", 1), std::string::npos) << "one WARN only: " << log;
  // The cursor is not moved.
  EXPECT_NE(list.nextEvent(), cursorBefore);
  EXPECT_EQ(list.nextEvent(), nullptr);

  // A position that had no match still has an entry, so it can be filled in by hand.
  list.setParticleType(1, pi0);
  EXPECT_EQ(list.particle(1), pi0);
}

// The list is not empty, so there is no ALERT. The loop over positions has nothing to do, which
// counts as all found and leaves no entries.
TEST(EventList, FirstEventWithoutParticlesNeedsNoLookup) {
  SmallTable pdt;
  EventList list;
  list.add(new Event);
  EXPECT_TRUE(list.findParticleTypes(pdt.table));
  EXPECT_EQ(list.particle(0), nullptr);
}

// The valid positions come from the lookup. Without one there are no entries, and even position 0
// is out of range.
TEST(EventListDeathTest, SettingATypeBeyondThePositionsEndsTheProcess) {
  EventList list;
  EXPECT_ALERT_EXIT(list.setParticleType(0, nullptr), "ALERT: /EventList.cc:[0-9]+: ");
}

// The shipped particle table identifies an omega-pi0 event: omega, recoil pi0
// and the pi0 of the omega decay, moving as in a real event (GeV).
TEST(EventList, ShippedTableIdentifiesAnOmegaPi0Event) {
  ParticleTable table;
  PdtParser parser;
  ASSERT_TRUE(parser.parse(std::string(PWA_SOURCE_DIR) + "/Particle/pdt.table", table));

  // Energy of a particle with the given mass and momentum, so that the lookup gets the mass back
  // up to float rounding. For the omega below it is sqrt(0.78266^2 + 0.31^2 + 0.12^2 + 0.45^2),
  // about 0.962.
  auto moving = [](double mass, double px, double py, double pz) {
    return std::sqrt(mass * mass + px * px + py * py + pz * pz);
  };
  Event* event = new Event;
  event->addParticle(moving(0.78266, 0.31, -0.12, 0.45), 0.31, -0.12, 0.45);
  event->addParticle(moving(0.1349768, -0.31, 0.12, 0.18), -0.31, 0.12, 0.18);
  event->addParticle(moving(0.1349768, 0.05, 0.02, 0.33), 0.05, 0.02, 0.33);
  EventList list;
  list.add(event);
  // Has to stop the test on failure: a position without a match holds null, and the lines below
  // dereference the entries.
  ASSERT_TRUE(list.findParticleTypes(table));
  EXPECT_EQ(list.particle(0)->name(), "omega");
  EXPECT_EQ(list.particle(1)->name(), "pi0");
  EXPECT_EQ(list.particle(2)->name(), "pi0");
}
