// Archive forms of the analysis objects: every object comes back from a
// text, XML and binary archive as it was written, a whole individual's
// likelihood gives the same value after reading, and malformed archives make
// the reader throw.
#include "Examples/evoPbarpToOmegaPi/testing/EvoOmegaPiTestSupport.hh"
#include "Examples/evoPbarpToOmegaPi/GOmegaPiIndividual.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Event/EventList.hh"
#include "GRandomFactory.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <set>

using namespace evofit_test;
using Gem::GenEvA::GOmegaPiIndividual;
using Gem::GenEvA::serializationMode;

namespace {

// Writes each object to a string and reads it back, then compares the result with its source; the
// parameterized tests do this once per serialization mode, while the plain ones at the end inspect
// or edit the archive text itself. The tests of whole individuals mostly follow one path: seed,
// build events, make an individual, write it, read it into an empty pointer, cast down, and
// compare parameters and fitness. Fitness is compared with EXPECT_EQ, so a change in the last bit
// fails. The compact form is a static switch shared by the process, so a test turns it on just
// around the write.
class ArchiveKind : public testing::TestWithParam<serializationMode> {
protected:
  void SetUp() override { ErrLogger::instance()->setLevel(log4cpp::Priority::WARN); }
  // The logger is a singleton, so its level would carry over into later tests. GoogleTest runs
  // TearDown after a failed ASSERT as well, which is why the level is set here and not at the end
  // of each test.
  void TearDown() override { ErrLogger::instance()->setLevel(log4cpp::Priority::INFO); }
};

// GoogleTest would otherwise number the cases; its names must be unique and consist of letters,
// digits and underscores.
std::string kindCaseName(const testing::TestParamInfo<serializationMode>& info) { return kindName(info.param); }

TEST_P(ArchiveKind, SpinKeepsNumeratorAndDenominator) {
  // The two integers are compared, not the value: 2/2 equals 1/1 as a number, so a reader that
  // went through a double could lose the stored form unnoticed. -1/1 and 0/1 cover the sign and
  // zero.
  for (const serSpin& s : {serSpin(3, 2), serSpin(2, 2), serSpin(-1, 1), serSpin(0, 1)}) {
    const serSpin loaded = roundTrip(GetParam(), s);
    EXPECT_EQ(loaded.Numerator(), s.Numerator());
    EXPECT_EQ(loaded.Denominator(), s.Denominator());
  }
}

TEST_P(ArchiveKind, FourVectorKeepsRankAndComponents) {
  // 1.25 and -0.5 are exact in binary, 0.1f and 3.3e-7f are not: the text and XML archives must
  // write enough digits for these two to come back as the same float.
  const serVec4<float> v(1.25f, -0.5f, 0.1f, 3.3e-7f);
  const serVec4<float> loaded = roundTrip(GetParam(), v);
  EXPECT_EQ(loaded.Rank(), 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(loaded[i], v[i]) << i;
}

TEST_P(ArchiveKind, CouplingRecordsStayDistinctKeys) {
  // The two records differ in J alone, 1 against 3, and J lives in the jpcRes base. If the base
  // were left out of the archive, both would come back alike.
  auto jpc1 = boost::make_shared<const jpcRes>(Spin(1), -1, -1);
  auto jpc3 = boost::make_shared<const jpcRes>(Spin(3), -1, -1);
  const JPCLS a(jpc1, Spin(2), Spin(1)), b(jpc3, Spin(2), Spin(1));
  // JPCLS has no default constructor, so the reader needs an existing object to fill. Its J = 0, P
  // = 1, C = 1 differ from the values of a and b, so a field that was not read shows up.
  const JPCLS blank(boost::make_shared<const jpcRes>(Spin(0), 1, 1), Spin(0), Spin(0));
  boost::shared_ptr<const JPCLS> la(new JPCLS(roundTrip(GetParam(), a, blank)));
  boost::shared_ptr<const JPCLS> lb(new JPCLS(roundTrip(GetParam(), b, blank)));
  // Neither record being less than the other is the equality that an ordered map uses for its
  // keys, so a loaded record can look up an entry made with the written one.
  EXPECT_FALSE(*la < a);
  EXPECT_FALSE(a < *la);
  EXPECT_EQ(la->name(), a.name());
  OmegaPiData::CouplingMap map;
  map[la] = std::make_pair(1., 0.);
  map[lb] = std::make_pair(2., 0.);
  EXPECT_EQ(map.size(), 2u);
}

TEST_P(ArchiveKind, StatesComeBackWithoutTheirAbsStatesLists) {
  auto states = omegapi_test::omegaPiStates(2);
  boost::shared_ptr<const pbarpToOmegaPi0States> loaded = roundTrip(GetParam(), states);
  ASSERT_TRUE(loaded);
  // Neither list is in the archive. The reader constructs the object on pbarpStates(-1), which
  // enumerates nothing, so these stay empty while the coupling lists are filled from the archive.
  EXPECT_TRUE(loaded->allStates().empty());
  EXPECT_TRUE(loaded->jpcStates().empty());
  ASSERT_EQ(loaded->jpclsTriplet1().size(), states->jpclsTriplet1().size());
  for (size_t i = 0; i < states->jpclsSinglet().size(); ++i)
    EXPECT_EQ(loaded->jpclsSinglet()[i]->name(), states->jpclsSinglet()[i]->name());
  EXPECT_EQ(loaded->pbarpSingletStates().size(), states->pbarpSingletStates().size());
}

TEST_P(ArchiveKind, IndividualComesBackWithAnEqualLikelihood) {
  GRANDOMFACTORY->setSeed(7);
  auto events = omegapi_test::phaseSpaceEvents(40, 120, 2, 3);
  boost::shared_ptr<GOmegaPiIndividual> written(new GOmegaPiIndividual(events, omegapi_test::omegaPiStates(2)));
  // Moves the parameters away from their starting values before the write; the seed set above
  // comes first so that the draw can be repeated.
  written->mutate();
  const double fitness = written->fitness();

  // Through the base pointer, as the broker sends individuals.
  boost::shared_ptr<Gem::GenEvA::GIndividual> base = written;
  const std::string text = writeArchive(GetParam(), "individual", base);
  boost::shared_ptr<Gem::GenEvA::GIndividual> loadedBase;
  readArchive(GetParam(), "individual", text, loadedBase);
  boost::shared_ptr<GOmegaPiIndividual> loaded = boost::dynamic_pointer_cast<GOmegaPiIndividual>(loadedBase);
  ASSERT_TRUE(loaded);

  EXPECT_EQ(loaded->parameterValues(), written->parameterValues());
  EXPECT_EQ(loaded->omegaPiLhPtr()->omegaPi0States(), loaded->omegaPi0States());  // shared again
  EXPECT_EQ(loaded->omegaPiLhPtr()->getEventList()->getDataVecs().size(), 40u);
  EXPECT_EQ(loaded->omegaPiLhPtr()->getEventList()->getMcVecs().size(), 120u);
  EXPECT_TRUE(loaded->isEqualTo(*written));
  std::mt19937_64 rng(11);
  for (int k = 0; k < 3; ++k) {
    // Keyed by the loaded records, which equal the written ones.
    OmegaPiData::fitParamVal p = omegapi_test::randomParams(*loaded->omegaPi0States(), rng);
    // The full archive holds no amplitude basis: the reader calls buildBasis() on the loaded
    // events. Equal bits here therefore mean that four-vectors and D tables came back exactly, not
    // just closely.
    EXPECT_EQ(loaded->omegaPiLhPtr()->calcLogLh(p), written->omegaPiLhPtr()->calcLogLh(p));
    EXPECT_EQ(loaded->omegaPiLhPtr()->calcLogLhLiteral(p), written->omegaPiLhPtr()->calcLogLhLiteral(p));
  }
  // Marks the stored fitness as out of date, so that the next call computes on the loaded data
  // instead of returning a value that came with the archive.
  loaded->setDirtyFlag();
  EXPECT_EQ(loaded->fitness(), fitness);
  // The exported key names the class in every kind (binary archives store it as text too).
  EXPECT_NE(text.find("Gem::GenEvA::GOmegaPiIndividual"), std::string::npos);
}

// The wave set travels with the individual: the client lays out the same
// parameters, and a set its couplings do not have is refused.
TEST_P(ArchiveKind, IndividualKeepsItsWaveSet) {
  GRANDOMFACTORY->setSeed(7);
  auto events = omegapi_test::phaseSpaceEvents(40, 120, 2, 3);
  boost::shared_ptr<GOmegaPiIndividual> written(
      new GOmegaPiIndividual(events, omegapi_test::omegaPiStates(2), WaveSetRequest{{}, {"2--"}}));
  written->mutate();
  const double fitness = written->fitness();
  boost::shared_ptr<Gem::GenEvA::GIndividual> base = written;
  const std::string text = writeArchive(GetParam(), "individual", base);
  boost::shared_ptr<Gem::GenEvA::GIndividual> loadedBase;
  readArchive(GetParam(), "individual", text, loadedBase);
  boost::shared_ptr<GOmegaPiIndividual> loaded = boost::dynamic_pointer_cast<GOmegaPiIndividual>(loadedBase);
  ASSERT_TRUE(loaded);
  // The expected count is 2 * 4 - 3 = 5. Checking it apart from the fitness makes a wrong
  // parameter layout visible as such, not just as a different likelihood value.
  EXPECT_EQ(loaded->parameterValues().size(), 2u * 4u - 3u);
  loaded->setDirtyFlag();
  EXPECT_EQ(loaded->fitness(), fitness);
}

// A networked client decodes the full archive of one individual of the run
// once and evaluates the others as their own parts, loaded into a copy.
TEST_P(ArchiveKind, OwnPartLoadedIntoTheClientsCopyGivesTheSourcesFitness) {
  GRANDOMFACTORY->setSeed(9);
  auto events = omegapi_test::phaseSpaceEvents(40, 120, 2, 5);
  boost::shared_ptr<GOmegaPiIndividual> first(new GOmegaPiIndividual(events, omegapi_test::omegaPiStates(2)));
  boost::shared_ptr<GOmegaPiIndividual> other = first->clone<GOmegaPiIndividual>();
  // The mutations separate this individual from the one whose full archive is sent, so the checks
  // on work below can pass only if the own part really replaced its parameters.
  for (int k = 0; k < 5; ++k) other->mutate();
  const double otherFitness = other->fitness();

  boost::shared_ptr<Gem::GenEvA::GIndividual> base = first;
  const std::string full = writeArchive(GetParam(), "individual", base);
  boost::shared_ptr<Gem::GenEvA::GIndividual> prototype;
  readArchive(GetParam(), "individual", full, prototype);
  boost::shared_ptr<GOmegaPiIndividual> work = prototype->clone<GOmegaPiIndividual>();
  const boost::shared_ptr<GOmegaPiIndividual> decoded = boost::dynamic_pointer_cast<GOmegaPiIndividual>(prototype);
  ASSERT_TRUE(decoded);
  // The copy computes on the decoded basis: loading an own part costs no per-event work.
  EXPECT_EQ(work->omegaPiLhPtr()->basis(), decoded->omegaPiLhPtr()->basis());
  // The likelihood object belongs to the copy, although the basis beneath it is shared with the
  // decoded individual.
  EXPECT_NE(work->omegaPiLhPtr(), decoded->omegaPiLhPtr());

  const std::string own = other->ownPartToArchive(GetParam());
  // The own part must stay below a fiftieth, or 2 %, of the full archive, which leaves no room for
  // event records even in this small sample of 40 + 120 events.
  EXPECT_LT(own.size() * 50, full.size()) << own.size() << " of " << full.size();
  work->ownPartFromArchive(own.data(), own.size(), GetParam());
  EXPECT_EQ(work->parameterValues(), other->parameterValues());
  // Preset to true, so that the false expected below has to come from the call: the fitness
  // travels in the own part and counts as up to date after loading.
  bool dirty = true;
  EXPECT_EQ(work->getCurrentFitness(dirty), otherFitness);
  EXPECT_FALSE(dirty);
  // The first comparison used the transported value; this one forces the copy to compute it from
  // the loaded parameters.
  work->setDirtyFlag();
  EXPECT_EQ(work->fitness(), otherFitness);
  EXPECT_EQ(work->omegaPiLhPtr()->basis(), decoded->omegaPiLhPtr()->basis());

  // The own part of an individual with other couplings does not fit: refused
  // before any evaluation could read past the parameters.
  boost::shared_ptr<GOmegaPiIndividual> stranger(new GOmegaPiIndividual(events, trimmedStates(2, 1, 1, 1)));
  const std::string foreign = stranger->ownPartToArchive(GetParam());
  // The bytes form a complete archive, but the parameters belong to other couplings, so the error
  // expected is Geneva's own and not the archive library's.
  EXPECT_THROW(work->ownPartFromArchive(foreign.data(), foreign.size(), GetParam()),
               Gem::GenEvA::geneva_error_condition);
}

// The compact archive (data basis rows and MC sums instead of the event
// records) gives every individual the fitness of the full one and of the
// original to the last bit, and is several times smaller.
TEST_P(ArchiveKind, CompactArchiveGivesTheFullArchivesFitness) {
  GRANDOMFACTORY->setSeed(13);
  auto events = omegapi_test::phaseSpaceEvents(300, 900, 3, 8);
  boost::shared_ptr<GOmegaPiIndividual> original(new GOmegaPiIndividual(events, omegapi_test::omegaPiStates(3)));
  boost::shared_ptr<Gem::GenEvA::GIndividual> base = original;
  const std::string full = writeArchive(GetParam(), "individual", base);
  // The switch matters while writing; a reader recognises the form from the archive, so it is off
  // again before any reading. Left on, it would make later tests write likelihoods without an
  // event list.
  GOmegaPiIndividual::setCompactArchives(true);
  const std::string compact = writeArchive(GetParam(), "individual", base);
  GOmegaPiIndividual::setCompactArchives(false);
  EXPECT_LT(3 * compact.size(), full.size()) << compact.size() << " of " << full.size();
  std::cout << kindName(GetParam()) << ": full " << full.size() << " bytes, compact " << compact.size()
            << " bytes (" << double(compact.size()) / 300 << " per data event; the basis holds "
            << original->omegaPiLhPtr()->basis()->bytesPerDataEvent() << ")\n";

  boost::shared_ptr<Gem::GenEvA::GIndividual> fromFull, fromCompact;
  readArchive(GetParam(), "individual", full, fromFull);
  readArchive(GetParam(), "individual", compact, fromCompact);
  auto a = boost::dynamic_pointer_cast<GOmegaPiIndividual>(fromFull);
  auto b = boost::dynamic_pointer_cast<GOmegaPiIndividual>(fromCompact);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(b->omegaPiLhPtr()->getEventList()) << "the compact form carries no event records";
  EXPECT_EQ(b->omegaPiLhPtr()->basis()->nData(), 300u);
  EXPECT_EQ(b->omegaPiLhPtr()->basis()->nMc(), 900u);
  // The probe only supplies parameter sets: each round mutates it three times and copies its
  // values to all the individuals under comparison, so these are evaluated at the same point.
  boost::shared_ptr<GOmegaPiIndividual> probe = original->clone<GOmegaPiIndividual>();
  for (int k = 0; k < 6; ++k) {
    for (int m = 0; m < 3; ++m) probe->mutate();
    const std::vector<double> values = probe->parameterValues();
    for (GOmegaPiIndividual* ind : {original.get(), a.get(), b.get()}) ind->setParameterValues(values);
    const double expected = original->fitness();
    // Two routes must agree with the original: this individual rebuilt its basis from the archived
    // events, the other took its rows and Gram matrices from the archive as they were.
    EXPECT_EQ(a->fitness(), expected) << k;
    EXPECT_EQ(b->fitness(), expected) << k;
    // A copy of the compact individual, as a client's work copy.
    boost::shared_ptr<GOmegaPiIndividual> work = b->clone<GOmegaPiIndividual>();
    // The compact individual was evaluated just above and its clone may hold that value; the flag
    // makes the clone compute its own.
    work->setDirtyFlag();
    EXPECT_EQ(work->fitness(), expected) << k;
  }
}

// Weighted samples: the weights travel in both forms and give the
// source's fitness to the last bit; the weighted fitness is not the
// unweighted one.
TEST_P(ArchiveKind, WeightsTravelInTheFullAndTheCompactArchive) {
  GRANDOMFACTORY->setSeed(17);
  EventList data, mc;
  omegapi_test::fillPhaseSpace(data, 301, 600., 9);
  omegapi_test::fillPhaseSpace(mc, 700, 600., 10);
  boost::shared_ptr<OmegaPiEventList> events(new OmegaPiEventList(data, mc, 2, 600));
  boost::shared_ptr<const OmegaPiEventList> plain = omegapi_test::phaseSpaceEvents(301, 700, 2, 9);
  std::vector<double> dw(301), mw(700);
  // Every fourth event from index 0 gets -0.5, which is 76 of the 301, and the other 225 get 1, so
  // the sum is 225 - 38 = 187. Negative weights are allowed: the reader asks only that each one is
  // finite.
  for (size_t i = 0; i < dw.size(); ++i) dw[i] = i % 4 == 0 ? -0.5 : 1.;
  // The weights repeat 0.5, 0.643, ... 1.357 with period 7. One period adds up to 3.5 + 3 = 6.5
  // and the 100 periods to 650; the compact reader refuses a weighted sample whose MC sum is not
  // positive.
  for (size_t j = 0; j < mw.size(); ++j) mw[j] = 0.5 + double(j % 7) / 7.;
  events->setWeights(dw, mw);
  boost::shared_ptr<GOmegaPiIndividual> original(new GOmegaPiIndividual(events, omegapi_test::omegaPiStates(2)));
  boost::shared_ptr<GOmegaPiIndividual> unweighted(new GOmegaPiIndividual(plain, omegapi_test::omegaPiStates(2)));
  boost::shared_ptr<Gem::GenEvA::GIndividual> base = original;
  const std::string full = writeArchive(GetParam(), "individual", base);
  GOmegaPiIndividual::setCompactArchives(true);
  const std::string compact = writeArchive(GetParam(), "individual", base);
  GOmegaPiIndividual::setCompactArchives(false);
  boost::shared_ptr<Gem::GenEvA::GIndividual> fromFull, fromCompact;
  readArchive(GetParam(), "individual", full, fromFull);
  readArchive(GetParam(), "individual", compact, fromCompact);
  auto a = boost::dynamic_pointer_cast<GOmegaPiIndividual>(fromFull);
  auto b = boost::dynamic_pointer_cast<GOmegaPiIndividual>(fromCompact);
  ASSERT_TRUE(a && b);
  // Without an event list the compact form has to carry the weights itself: the data weights one
  // by one, the MC weights within the Gram matrices and as their sum.
  EXPECT_TRUE(b->omegaPiLhPtr()->weighted());
  boost::shared_ptr<GOmegaPiIndividual> probe = original->clone<GOmegaPiIndividual>();
  for (int k = 0; k < 4; ++k) {
    for (int m = 0; m < 3; ++m) probe->mutate();
    const std::vector<double> values = probe->parameterValues();
    for (GOmegaPiIndividual* ind : {original.get(), a.get(), b.get(), unweighted.get()})
      ind->setParameterValues(values);
    const double expected = original->fitness();
    EXPECT_EQ(a->fitness(), expected) << k;
    EXPECT_EQ(b->fitness(), expected) << k;
    // Guards the two checks above: if the weights were ignored everywhere, the original and both
    // loaded individuals would still agree with each other.
    EXPECT_NE(unweighted->fitness(), expected) << k;
  }
}

// A compact archive whose sums do not fit its couplings is refused.
TEST_P(ArchiveKind, CompactArchiveOfOtherCouplingsThrows) {
  auto events = omegapi_test::phaseSpaceEvents(20, 40, 2, 3);
  boost::shared_ptr<GOmegaPiIndividual> written(new GOmegaPiIndividual(events, omegapi_test::omegaPiStates(2)));
  GOmegaPiIndividual::setCompactArchives(true);
  std::string text = writeArchive(GetParam(), "individual", written);
  GOmegaPiIndividual::setCompactArchives(false);
  // Cut to its first part, the archive has too few basis values.
  text.resize(text.size() * 3 / 4);
  boost::shared_ptr<Gem::GenEvA::GIndividual> loaded;
  // Any exception will do here, whereas CutShortArchiveThrowsTheArchiveException fixes the type.
  EXPECT_ANY_THROW(readArchive(GetParam(), "individual", text, loaded));
}

TEST_P(ArchiveKind, CutShortArchiveThrowsTheArchiveException) {
  auto events = omegapi_test::phaseSpaceEvents(10, 20, 1, 4);
  boost::shared_ptr<GOmegaPiIndividual> written(new GOmegaPiIndividual(events, omegapi_test::omegaPiStates(1)));
  const std::string text = writeArchive(GetParam(), "individual", written);
  // Cuts near the start, in the middle and near the end stop the reader at different depths. Where
  // a cut falls among the event records, those already allocated are raw pointers, which the
  // Release guard in OmegaPiEventList::serialize deletes as the exception passes.
  for (double fraction : {0.05, 0.5, 0.95}) {
    boost::shared_ptr<GOmegaPiIndividual> loaded;
    const std::string cut = text.substr(0, static_cast<size_t>(fraction * text.size()));
    EXPECT_THROW(readArchive(GetParam(), "individual", cut, loaded), boost::archive::archive_exception) << fraction;
  }
}

// Runs each TEST_P above once per listed mode; a further mode is covered by adding it here.
INSTANTIATE_TEST_SUITE_P(AllKinds, ArchiveKind,
                         testing::Values(Gem::GenEvA::TEXTSERIALIZATION, Gem::GenEvA::XMLSERIALIZATION,
                                         Gem::GenEvA::BINARYSERIALIZATION),
                         kindCaseName);

TEST(ArchiveForm, XmlWritesTheSharedCouplingsOnceAndThenARef) {
  ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
  auto events = omegapi_test::phaseSpaceEvents(3, 5, 1, 5);
  boost::shared_ptr<GOmegaPiIndividual> individual(new GOmegaPiIndividual(events, omegapi_test::omegaPiStates(1)));
  const std::string xml = writeArchive(Gem::GenEvA::XMLSERIALIZATION, "individual", individual);
  // Set back before the first assertion, because a failed ASSERT leaves the test at once and no
  // fixture restores the level here.
  ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
  // Counts opening tags: a closing tag starts with "</" and does not match. The names are searched
  // without ">", since Boost may put attributes such as class_id after them.
  auto count = [&](const std::string& s) {
    size_t n = 0;
    for (size_t p = xml.find(s); p != std::string::npos; p = xml.find(s, p + 1)) ++n;
    return n;
  };
  // The couplings object in full inside the likelihood, once.
  EXPECT_EQ(count("<_pbarpStatesAll"), 1u);
  EXPECT_EQ(count("<_JPCLSomegaProdSinglet"), 1u);
  // The individual's own pointer refers back to it.
  const size_t own = xml.find("<_barpToOmegaPi0States");
  ASSERT_NE(own, std::string::npos);
  // Boost writes a tracked object in full where it first meets it and as a reference afterwards,
  // so the likelihood's copy has to come first in the text.
  EXPECT_GT(own, xml.find("<_omegaPi0StatesPtr"));
  const std::string element = xml.substr(own, xml.find("</_barpToOmegaPi0States>", own) - own);
  EXPECT_NE(element.find("object_id_reference"), std::string::npos) << element;
  // Members under the names of the archive form.
  for (const char* name : {"<GParameterSet", "<_omegaPiLhPtr", "<_omegaPiEventListPtr", "<_jmax", "<_pbarmom",
                           "<_dataList", "<_mcList", "<cm_4Vec", "<omegaHeliCm4Vec", "<pi0RecHeliCm4Vec",
                           "<pi0HeliOmega4Vec", "<Dfp", "<Dfd", "<_data", "<_numer", "<_denom", "<_pbarJPC",
                           "<_pJPC", "<_singletStates", "<_tripletMm1States", "<_omegaJPC", "<_piJPC", "<jpcRes",
                           "<J", "<P>", "<C>", "<L", "<S"})
    EXPECT_NE(xml.find(name), std::string::npos) << name;
}

TEST(ArchiveForm, AHugeEventCountIsAMalformedArchive) {
  ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
  auto events = omegapi_test::phaseSpaceEvents(3, 5, 1, 6);
  boost::shared_ptr<GOmegaPiIndividual> individual(new GOmegaPiIndividual(events, omegapi_test::omegaPiStates(1)));
  ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
  const std::string text = writeArchive(Gem::GenEvA::TEXTSERIALIZATION, "individual", individual);
  // jmax, beam momentum, the vector's class information, then the count of
  // the data records.
  const std::string before = " 1 600 0 0 ";
  const size_t at = text.find(before + "3 ");
  ASSERT_NE(at, std::string::npos);
  // With 8-byte pointers the first count needs 3.2e19 bytes, more than a 64-bit size can express,
  // and the second 320 GB, which can be expressed but hardly allocated. Both must end in the
  // archive exception, not in a length or memory error.
  for (const char* count : {"4000000000000000000", "40000000000"}) {
    // Skips the marker and the single digit of the old count 3, then continues with the blank
    // after it, so nothing but the count changes.
    const std::string bad = text.substr(0, at) + before + count + text.substr(at + before.size() + 1);
    boost::shared_ptr<GOmegaPiIndividual> loaded;
    EXPECT_THROW(readArchive(Gem::GenEvA::TEXTSERIALIZATION, "individual", bad, loaded),
                 boost::archive::archive_exception)
        << count;
  }
}

TEST(ArchiveForm, SpinWithABadDenominatorIsAMalformedArchive) {
  const std::string text = writeArchive(Gem::GenEvA::TEXTSERIALIZATION, "s", serSpin(3, 2));
  std::string bad = text;
  // The denominator is the last 2 in the text, so 3/2 becomes 3/3. Its value would be 1, an
  // ordinary spin, so the reader has to check the denominator itself and not the quotient.
  bad[bad.rfind('2')] = '3';
  serSpin s;
  EXPECT_THROW(readArchive(Gem::GenEvA::TEXTSERIALIZATION, "s", bad, s), boost::archive::archive_exception);
}

}  // namespace
