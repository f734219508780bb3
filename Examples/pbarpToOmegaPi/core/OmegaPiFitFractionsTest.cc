/*
 * Checks the fit fractions against closed forms, a sampled set of integrals, finite differences
 * and the written output. The tests share one layout for jmax 3 and one set of sampled integrals,
 * each built on first use. Most draw couplings from a fixed seed or switch on a few by name, call
 * fitFractions, and look terms up by name or sum them. Exact integrals serve where interference
 * must vanish, sampled ones where the interference terms themselves need testing.
 */
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitFractions.hh"

#include "Examples/pbarpToOmegaPi/core/OmegaPiAmplitudeBasis.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitReport.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <random>
#include <unistd.h>

using namespace omegapi_test;

namespace {

// The order of the members matters: layout is constructed from *states, and members are
// initialised in the order of declaration.
struct Fixture {
  explicit Fixture(unsigned int jmax) : states(omegaPiStates(jmax)), layout(*states) {}
  boost::shared_ptr<const pbarpToOmegaPi0States> states;
  FitParameterLayout layout;
};

const Fixture& jmax3() {
  static const Fixture f(3);
  return f;
}

// Magnitudes stay at or above 0.05, so the total intensity does not vanish and the ratios are
// defined. Each call advances rng, so successive calls give different points.
std::vector<double> randomValues(const FitParameterLayout& layout, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> mag(0.05, 1.), phase(-3., 3.);
  std::vector<double> v;
  for (const FitParameter& p : layout.parameters()) v.push_back(p.isPhase ? phase(rng) : mag(rng));
  return v;
}

// Values with every magnitude 0 except the named couplings.
std::vector<double> onlyCouplings(const FitParameterLayout& layout, const std::vector<std::string>& names,
                                  const std::vector<double>& magnitudes) {
  std::vector<double> v(layout.size(), 0.);
  for (size_t i = 0; i < names.size(); ++i)
    for (const FitCoupling& c : layout.couplings())
      if (c.name == names[i]) {
        // Names and magnitudes pair up by index. A name that matches no coupling leaves its entry
        // out, and with no match at all the intensity is 0 and the fractions are NaN.
        v[c.magnitudeIndex] = magnitudes[i];
        if (c.phaseIndex >= 0) v[static_cast<size_t>(c.phaseIndex)] = 0.7;
      }
  return v;
}

double sumOf(const std::vector<FractionTerm>& terms) {
  return std::accumulate(terms.begin(), terms.end(), 0., [](double s, const FractionTerm& t) { return s + t.value; });
}

// The reference points into terms, so the FitFractions holding them must outlive it. A missing
// name throws, which fails the test instead of comparing some other term.
const FractionTerm& named(const std::vector<FractionTerm>& terms, const std::string& name) {
  for (const FractionTerm& t : terms)
    if (t.name == name) return t;
  throw std::runtime_error("no fraction named " + name);
}

// The integrals as a generator-level phase-space sample gives them: the MC
// Gram matrix of the amplitude basis over uniform events, per event.
AmplitudeIntegrals sampledIntegrals(size_t nEvents, double pbarMom) {
  const auto events = phaseSpaceEvents(1, nEvents, 3, 4242, pbarMom);
  // Built from the same states as the layout, so that row k and column l of its matrices mean the
  // same couplings as in phaseSpaceIntegrals.
  const OmegaPiAmplitudeBasis basis(*events, *jmax3().states);
  AmplitudeIntegrals result;
  result.source = "phase-space sample";
  for (CouplingGroup g : allCouplingGroups) {
    result.group[static_cast<int>(g)] = basis.mcGram(g);
    // Dividing by the number of events brings the sum over events to the per-event normalisation
    // of the analytic integrals. The fractions would not need it, but the direct comparison of the
    // matrices does.
    for (auto& x : result.group[static_cast<int>(g)]) x /= static_cast<double>(nEvents);
  }
  return result;
}

const AmplitudeIntegrals& sampled() {
  static const AmplitudeIntegrals s = sampledIntegrals(40000, 1940.);
  return s;
}

TEST(PhaseSpaceIntegrals, AgreeWithAGeneratorLevelPhaseSpaceSample) {
  const FitParameterLayout& layout = jmax3().layout;
  const AmplitudeIntegrals exact = phaseSpaceIntegrals(layout);
  for (CouplingGroup g : allCouplingGroups) {
    const size_t n = layout.groupCouplings(g).size();
    for (size_t k = 0; k < n; ++k)
      for (size_t l = 0; l < n; ++l) {
        // The exact off-diagonal integrals are 0, so the tolerance is set by the geometric mean of
        // the two diagonals instead. With both diagonals at 2 the scale is 2 and the allowed
        // distance 0.08. For comparison, 1 / sqrt(40000) is 0.005.
        const double scale = std::sqrt(exact.at(g, k, k).real() * exact.at(g, l, l).real());
        // 4e4 events: a few per cent of the diagonal.
        EXPECT_NEAR(std::abs(sampled().at(g, k, l) - exact.at(g, k, l)), 0., 0.04 * scale)
            << layout.groupCouplings(g)[k]->name() << " x " << layout.groupCouplings(g)[l]->name()
            << FitParameterLayout::groupSuffix(g);
      }
  }
}

TEST(FitFractions, SingleWaveTruthHasFractionOne) {
  const FitParameterLayout& layout = jmax3().layout;
  for (const FitCoupling& c : layout.couplings()) {
    // With one coupling on, numerator and total are both 0.36 G_kk, so its fraction is 1 in each
    // partition, whatever its phase.
    const FitFractions f = fitFractions(layout, phaseSpaceIntegrals(layout), onlyCouplings(layout, {c.name}, {0.6}), {});
    EXPECT_NEAR(named(f.couplings, c.name).value, 1., 1e-12) << c.name;
    EXPECT_NEAR(named(f.waves, waveName(*c.state)).value, 1., 1e-12) << c.name;
    EXPECT_NEAR(named(f.groups, FitParameterLayout::groupSuffix(c.group)).value, 1., 1e-12) << c.name;
    // An empty covariance does not match the length of the gradient, and propagatedError then
    // returns NaN.
    EXPECT_TRUE(std::isnan(f.couplings[0].error)) << "no covariance, no error";
  }
}

TEST(FitFractions, TwoWavesOfDifferentJShareByTheirIntegralsWithoutInterference) {
  const FitParameterLayout& layout = jmax3().layout;
  const AmplitudeIntegrals exact = phaseSpaceIntegrals(layout);
  // 1-- and 3-- in the triplet M = 0 group.
  const std::string a = "J1P-1C-1L1S1T0", b = "J3P-1C-1L3S1T0";
  const FitFractions f = fitFractions(layout, exact, onlyCouplings(layout, {a, b}, {0.3, 0.8}), {});
  // Positions within the group, as AmplitudeIntegrals::at expects, not positions in the list of
  // all couplings.
  size_t ia = 0, ib = 0;
  for (const FitCoupling& c : layout.couplings()) {
    if (c.name == a) ia = c.coupling;
    if (c.name == b) ib = c.coupling;
  }
  // 0.09 and 0.64 are the squared magnitudes. The diagonal integrals are equal here, so the shares
  // are 0.09 / 0.73 = 0.123 and 0.64 / 0.73 = 0.877.
  const double wa = 0.09 * exact.at(CouplingGroup::Triplet0, ia, ia).real();
  const double wb = 0.64 * exact.at(CouplingGroup::Triplet0, ib, ib).real();
  EXPECT_NEAR(named(f.couplings, a).value, wa / (wa + wb), 1e-12);
  EXPECT_NEAR(named(f.waves, "1--").value, wa / (wa + wb), 1e-12);
  EXPECT_NEAR(named(f.waves, "3--").value, wb / (wa + wb), 1e-12);
  // Pairs are listed by their integrals, not by the coupling values, so the diagonal exact
  // matrices leave this list empty at any parameter point.
  EXPECT_TRUE(f.waveInterferences.empty());
  for (const FractionTerm& t : f.couplingInterferences)
    if (t.name == a + " x " + b) ADD_FAILURE() << "couplings of different J interfere";
}

// Over each partition (couplings, J^PC, groups) fractions and interferences
// add up to 1, for exact and for sampled integrals (where waves of different
// J do interfere).
TEST(FitFractions, FractionsAndInterferencesAddUpToOne) {
  const FitParameterLayout& layout = jmax3().layout;
  std::mt19937_64 rng(17);
  const AmplitudeIntegrals exact = phaseSpaceIntegrals(layout);
  for (const AmplitudeIntegrals* integrals : {&exact, &sampled()}) {
    for (int trial = 0; trial < 5; ++trial) {
      const FitFractions f = fitFractions(layout, *integrals, randomValues(layout, rng), {});
      EXPECT_NEAR(sumOf(f.couplings) + sumOf(f.couplingInterferences), 1., 1e-9) << integrals->source;
      EXPECT_NEAR(sumOf(f.waves) + sumOf(f.waveInterferences), 1., 1e-9) << integrals->source;
      // The groups have no interference list to add: quadraticForm skips pairs from different
      // groups, so their fractions alone make up the total.
      EXPECT_NEAR(sumOf(f.groups), 1., 1e-9) << integrals->source;
    }
  }
  const FitFractions withExact = fitFractions(layout, exact, randomValues(layout, rng), {});
  EXPECT_TRUE(withExact.waveInterferences.empty());
  EXPECT_TRUE(withExact.couplingInterferences.empty());
  EXPECT_FALSE(fitFractions(layout, sampled(), randomValues(layout, rng), {}).waveInterferences.empty());
}

// The analytic gradients against central differences of the fractions, and
// the propagated error against one from those differences.
TEST(FitFractions, PropagatedErrorsMatchAFiniteDifferenceJacobian) {
  const FitParameterLayout& layout = jmax3().layout;
  // Sampled integrals have non-zero off-diagonal elements, so the gradients of the interference
  // terms are tested too.
  const AmplitudeIntegrals integrals = sampled();
  std::mt19937_64 rng(5);
  const std::vector<double> values = randomValues(layout, rng);
  const size_t n = layout.size();
  // A covariance with correlations: A A^T / n.
  std::normal_distribution<double> gauss(0., 0.05);
  // A A^T is symmetric and positive semidefinite, as a covariance must be. Its off-diagonal
  // elements test the mixed terms of the propagation, which a diagonal matrix would miss.
  std::vector<std::vector<double>> a(n, std::vector<double>(n)), cov(n, std::vector<double>(n, 0.));
  for (auto& row : a)
    for (double& x : row) x = gauss(rng);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      for (size_t k = 0; k < n; ++k) cov[i][j] += a[i][k] * a[j][k] / static_cast<double>(n);

  const FitFractions f = fitFractions(layout, integrals, values, cov);
  // One flat list in a fixed order, so that index t means the same term at the shifted points. The
  // lengths agree because which interferences appear depends on the integrals, not on the values.
  auto everyTerm = [](const FitFractions& x) {
    std::vector<FractionTerm> all;
    for (const auto* list : {&x.couplings, &x.couplingInterferences, &x.waves, &x.waveInterferences, &x.groups})
      all.insert(all.end(), list->begin(), list->end());
    return all;
  };
  const std::vector<FractionTerm> terms = everyTerm(f);
  // The truncation error of the central difference goes as h^2 = 1e-12 and the rounding error as
  // about 1e-16 / h = 1e-10, both well below the tolerance of 1e-7.
  const double h = 1e-6;
  std::vector<std::vector<double>> numeric(terms.size(), std::vector<double>(n));
  for (size_t p = 0; p < n; ++p) {
    std::vector<double> up = values, down = values;
    up[p] += h;
    down[p] -= h;
    const std::vector<FractionTerm> tu = everyTerm(fitFractions(layout, integrals, up, {}));
    const std::vector<FractionTerm> td = everyTerm(fitFractions(layout, integrals, down, {}));
    for (size_t t = 0; t < terms.size(); ++t) numeric[t][p] = (tu[t].value - td[t].value) / (2. * h);
  }
  for (size_t t = 0; t < terms.size(); ++t) {
    double variance = 0.;
    for (size_t p = 0; p < n; ++p) {
      EXPECT_NEAR(terms[t].gradient[p], numeric[t][p], 1e-7) << terms[t].name << " by " << layout.parameters()[p].name;
      for (size_t q = 0; q < n; ++q) variance += numeric[t][p] * cov[p][q] * numeric[t][q];
    }
    EXPECT_NEAR(terms[t].error, std::sqrt(variance), 1e-6 * std::sqrt(variance) + 1e-12) << terms[t].name;
  }
}

TEST(FitFractions, VanishingIntensityGivesNoNumbers) {
  const FitParameterLayout& layout = jmax3().layout;
  // All magnitudes 0 make each fraction 0 / 0, which is NaN.
  const FitFractions f = fitFractions(layout, phaseSpaceIntegrals(layout), std::vector<double>(layout.size(), 0.), {});
  EXPECT_EQ(f.intensity, 0.);
  EXPECT_TRUE(std::isnan(f.couplings.at(0).value));
}

// The fractions reach the JSON result with their errors (null without a
// covariance) and the summary as rows.
TEST(FitFractions, ReachTheJsonResultAndTheSummary) {
  const FitParameterLayout& layout = jmax3().layout;
  std::mt19937_64 rng(3);
  FitReport report;
  report.values = randomValues(layout, rng);
  report.errors.assign(layout.size(), 0.01);
  report.starts.push_back(FitStartRecord{1, true, false, -10., 1e-4, 100, report.values});
  std::vector<std::vector<double>> cov(layout.size(), std::vector<double>(layout.size(), 0.));
  // The variances are the squares of the errors of 0.01 set above.
  for (size_t i = 0; i < cov.size(); ++i) cov[i][i] = 1e-4;
  for (bool withCovariance : {true, false}) {
    report.fractions = fitFractions(layout, phaseSpaceIntegrals(layout), report.values,
                                    withCovariance ? cov : std::vector<std::vector<double>>{});
    // mkstemp replaces the X's in place, so this has to be a writable array. It also creates and
    // opens the file; the descriptor is closed because writeFitJson takes a name.
    char name[] = "/tmp/OmegaPiFitFractionsTest.XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(writeFitJson(name, layout, report));
    std::ifstream in(name);
    const jsonio::Json j = jsonio::Json::parse(in);
    // Removed once parsed and before the contents are checked, so a failed check below leaves no
    // file behind.
    std::remove(name);
    const jsonio::Json& waves = j.at("fitFractions").at("waves");
    ASSERT_EQ(waves.size(), report.fractions.waves.size());
    for (size_t i = 0; i < waves.size(); ++i) {
      EXPECT_EQ(waves[i].at("name"), report.fractions.waves[i].name);
      // Equal to within a few units in the last place, so the JSON has to carry the doubles at
      // full precision.
      EXPECT_DOUBLE_EQ(waves[i].at("fraction").get<double>(), report.fractions.waves[i].value);
      if (withCovariance)
        EXPECT_DOUBLE_EQ(waves[i].at("error").get<double>(), report.fractions.waves[i].error);
      else
        EXPECT_TRUE(waves[i].at("error").is_null());
    }
    EXPECT_EQ(j.at("fitFractions").at("groups").size(), 3u);
    EXPECT_EQ(j.at("fitFractions").at("couplings").size(), layout.couplings().size());

    const std::string table = fractionTable(report.fractions);
    for (const FractionTerm& t : report.fractions.couplings) EXPECT_NE(table.find(t.name), std::string::npos);
    EXPECT_NE(table.find("triplet |M|=1"), std::string::npos);
    EXPECT_EQ(table.find(" +- ") != std::string::npos, withCovariance) << table;
  }
}

}  // namespace
