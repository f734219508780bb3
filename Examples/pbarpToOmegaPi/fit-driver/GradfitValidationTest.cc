// The whole fit on samples made by the example-data generator: Migrad must
// find the couplings the data were drawn with, within their errors, up to the
// symmetries that leave every intensity unchanged.
//
// Symmetries.  Besides the fixed common phase of each group, the reflection
// B_k(-lg, -M) = eta e_k B_k(lg, M)^* (e_k = (-1)^(L_k - J_k)) makes the
// intensity of a group invariant under c_k -> e_k c_k^*; with the first phase
// of the group held at 0 that is
//
//   phi_k -> -phi_k          for e_k = e_first,
//   phi_k -> pi - phi_k      otherwise,
//
// independently in each of the three groups (their intensities add
// incoherently): eight equivalent solutions.  The comparison takes, per
// group, the image of the truth closest to the fit.
#include "ErrLogger/ErrLogger.hh"
#include "Event/EventList.hh"
#include "Event/KelvoxReader.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitFit.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"
#include "Examples/pbarpToOmegaPi/toymc/OmegaPiGenerator.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"
#include "Minuit2/MnUserParameters.h"
#include "Utils/MathUtils.hh"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

using namespace omegapi_test;
using ROOT::Minuit2::MOmegaPiFcn;
using ROOT::Minuit2::MnUserParameters;

namespace {

double wrapped(double angle) {
  while (angle > math::pi) angle -= 2. * math::pi;
  while (angle <= -math::pi) angle += 2. * math::pi;
  return angle;
}

struct FitOfGeneratedSample {
  boost::shared_ptr<OmegaPiLh> lh;
  OmegaPiData::fitParamVal truth;
  std::vector<GradfitStart> starts;
  size_t best = 0;
  std::vector<GradfitStart> continued;  // the same starts continued without limits
  size_t bestContinued = 0;
  double truthLh = 0.;
};

// Writes the samples to files and reads them back as gradfit does, so that
// the fit sees the rounding of the files.
FitOfGeneratedSample fitGeneratedSample(const SampleSpec& spec, unsigned int fitJmax, unsigned int nStarts,
                                        bool gradient = false) {
  auto generatorStates = omegaPiStates(spec.jmax);
  const GeneratedSamples samples =
      generateSamples(spec, generatorStates, defaultTruth(*generatorStates, spec.pbarMomMeV, spec.seed));
  char folder[] = "/tmp/gradfitValidationXXXXXX";
  EXPECT_NE(mkdtemp(folder), nullptr);
  const std::string dataFile = std::string(folder) + "/data.dat", mcFile = std::string(folder) + "/mc.dat";
  EXPECT_TRUE(writeEventFile(dataFile, samples.data));
  EXPECT_TRUE(writeEventFile(mcFile, samples.mc));
  EventList data, mc;
  KelvoxReader(std::vector<std::string>{dataFile}, 3, 0).fillAll(data);
  KelvoxReader(std::vector<std::string>{mcFile}, 3, 0).fillAll(mc);
  std::remove(dataFile.c_str());
  std::remove(mcFile.c_str());
  rmdir(folder);

  FitOfGeneratedSample fit;
  boost::shared_ptr<const OmegaPiEventList> events(
      new OmegaPiEventList(data, mc, fitJmax, static_cast<unsigned int>(spec.pbarMomMeV)));
  fit.lh.reset(new OmegaPiLh(events, omegaPiStates(fitJmax)));
  fit.truth = samples.truth;  // couplings of the generator's states, equal records to the fit's
  MOmegaPiFcn fcn(fit.lh);
  const ROOT::Minuit2::MOmegaPiGradientFcn gradientFcn(fcn);
  MnUserParameters upar;
  fcn.setMnUsrParams(upar);
  std::mt19937_64 rng(1);
  for (unsigned int s = 1; s <= nStarts; ++s)
    fit.starts.push_back(gradient ? migradWithRetry(gradientFcn, s == 1 ? upar : randomStartPoint(upar, rng), s)
                                  : migradWithRetry(fcn, s == 1 ? upar : randomStartPoint(upar, rng), s));
  // The bounded fits alone are ranked here; the continued ones are kept
  // beside them.
  fit.best = bestStart(fit.starts);
  fit.continued = fit.starts;
  for (GradfitStart& start : fit.continued) continueWithoutLimits(fcn, start, gradient ? &gradientFcn : nullptr);
  fit.bestContinued = bestStart(fit.continued);
  if (fitJmax == spec.jmax) fit.truthLh = fit.lh->calcLogLh(fit.truth);
  return fit;
}

class GradfitValidation : public testing::Test {
protected:
  void SetUp() override { ErrLogger::instance()->setLevel(log4cpp::Priority::WARN); }
  void TearDown() override { ErrLogger::instance()->setLevel(log4cpp::Priority::INFO); }

  // One fitted parameter against its truth value (of the truth image chosen).
  struct Deviation {
    unsigned int parameter;  // Minuit index
    std::string name;
    double truth;
    double errors;  // |fit - truth| in local (Hesse) errors
  };

  // Fitted couplings against the truth, per group through the image of the
  // truth closest to the fit.
  static std::vector<Deviation> deviationsFromTruth(const MOmegaPiFcn& fcn, const FitOfGeneratedSample& fit) {
    const std::vector<FittedCoupling> fitted = fittedCouplings(fcn, fitErrors(fcn, fit.starts[fit.best].minimum).state);
    const OmegaPiData::CouplingMap* maps[3] = {&fit.truth.omegaProdSinglet, &fit.truth.omegaProdTriplet0,
                                               &fit.truth.omegaProdTriplet1};
    std::vector<Deviation> all;
    size_t index = 0;
    unsigned int parameter = 0;
    for (int g = 0; g < 3; ++g) {
      const auto& couplings = fcn.layout().groupCouplings(allCouplingGroups[g]);
      auto reflection = [&](size_t k) {
        return pow(-1, static_cast<int>(std::lround(double(couplings[k]->L) - double(couplings[k]->J))));
      };
      std::vector<Deviation> best;
      double bestWorst = 1e300;
      for (int mirrored = 0; mirrored < 2; ++mirrored) {
        std::vector<Deviation> image;
        unsigned int p = parameter;
        double worst = 0.;
        for (size_t k = 0; k < couplings.size(); ++k) {
          const FittedCoupling& f = fitted[index + k];
          const auto& t = maps[g]->at(couplings[k]);
          image.push_back({p++, f.name + "mag", t.first, std::fabs(f.magnitude - t.first) / f.magnitudeError});
          worst = std::max(worst, image.back().errors);
          if (f.phaseFixed) continue;
          double truthPhase = t.second;
          if (mirrored) truthPhase = -truthPhase + (reflection(k) == reflection(0) ? 0. : math::pi);
          // The truth phase taken into the period around the fitted one.
          truthPhase = f.phase + wrapped(truthPhase - f.phase);
          image.push_back({p++, f.name + "phi", truthPhase, std::fabs(f.phase - truthPhase) / f.phaseError});
          worst = std::max(worst, image.back().errors);
        }
        if (worst < bestWorst) {
          bestWorst = worst;
          best = image;
        }
        parameter = mirrored ? p : parameter;
      }
      std::printf("group %s: largest deviation from the truth %.2f errors\n", FitParameterLayout::groupSuffix(allCouplingGroups[g]), bestWorst);
      all.insert(all.end(), best.begin(), best.end());
      index += couplings.size();
      parameter = best.empty() ? parameter : best.back().parameter + 1;
    }
    return all;
  }

  // Every parameter within 3 errors of the truth.  Where the local (Hesse)
  // error says more, the likelihood is far from a parabola between the fit
  // and the truth, as it is near the reflection images of the phases; there
  // the profile likelihood decides: with the parameter fixed at its truth
  // value and the others refitted, the minimum may rise by at most the
  // 3-sigma amount, 9 Up.
  static void expectWithinThreeErrorsOfTheTruth(const MOmegaPiFcn& fcn, const FitOfGeneratedSample& fit) {
    const auto& best = fit.starts[fit.best].minimum;
    for (const Deviation& d : deviationsFromTruth(fcn, fit)) {
      if (d.errors < 3.) continue;
      MnUserParameters profile = best.UserParameters();
      profile.SetValue(d.parameter, d.truth);
      profile.Fix(d.parameter);
      const GradfitStart refit = migradWithRetry(fcn, profile, 0);
      const double sigmas = std::sqrt(std::max(0., refit.minimum.Fval() - best.Fval()) / fcn.Up());
      std::printf("%s: %.2f local errors from the truth, %.2f errors by the profile likelihood\n", d.name.c_str(),
                  d.errors, sigmas);
      EXPECT_LT(sigmas, 3.) << d.name;
    }
  }

  // Pearson chi2 per bin of the data against the MC weighted with the fitted
  // intensity (normalised to the data), for the three angles in 20 bins.
  static void expectFitDescribesData(const MOmegaPiFcn& fcn, const FitOfGeneratedSample& fit) {
    OmegaPiData::fitParamVal params;
    fcn.setFitParamVal(params, fit.starts[fit.best].minimum.UserParameters().Params());
    CouplingVector c;
    ASSERT_TRUE(fit.lh->basis()->couplings(params, c));
    const int nBins = 20;
    const char* names[3] = {"cos theta omega", "cos theta decay pi0", "Treiman-Yang angle"};
    auto bin = [&](const OmegaPiData::OmPiEvtData& r, int which) {
      const double x = which == 0 ? r.omegaHeliCm4Vec.CosTheta()
                                  : which == 1 ? r.pi0HeliOmega4Vec.CosTheta() : r.pi0HeliOmega4Vec.Phi() / math::pi;
      return std::min(nBins - 1, std::max(0, static_cast<int>((x + 1.) / 2. * nBins)));
    };
    for (int which = 0; which < 3; ++which) {
      std::vector<double> data(nBins, 0.), model(nBins, 0.);
      for (const auto& r : fit.lh->getEventList()->getDataVecs()) data[bin(r, which)] += 1.;
      double sumModel = 0.;
      for (const auto& r : fit.lh->getEventList()->getMcVecs()) {
        const double w = fit.lh->basis()->intensity(r, c);
        model[bin(r, which)] += w;
        sumModel += w;
      }
      const double norm = fit.lh->getEventList()->getDataVecs().size() / sumModel;
      double chi2 = 0.;
      for (int b = 0; b < nBins; ++b) chi2 += std::pow(data[b] - norm * model[b], 2) / (norm * model[b]);
      std::printf("%s: chi2 per bin %.2f (%d bins)\n", names[which], chi2 / nBins, nBins);
      // 20 bins: chi2/bin above 2.2 has a probability below 0.2 %.
      EXPECT_LT(chi2 / nBins, 2.2) << names[which];
    }
  }
};

// One sigma: moving a parameter by its error, the others following along its
// covariance column, raises the likelihood by Up() for a parabola.  Steps of
// half an error to both sides (scaled by 4) keep to the region where the
// likelihood is nearly parabolic.  This best minimum has a phase close to its
// limit, where Migrad's own errors fail the check by orders of magnitude.
void expectErrorsDescribeTheCurvature(const MOmegaPiFcn& fcn, const FitErrors& errors) {
  ASSERT_TRUE(errors.periodicPhases);
  const auto& cov = errors.state.Covariance();
  const std::vector<double> x0 = errors.state.Parameters().Params();
  const double f0 = fcn(x0);
  std::vector<double> rises;
  for (unsigned int p = 0; p < x0.size(); ++p) {
    std::vector<double> up = x0, down = x0;
    for (unsigned int q = 0; q < x0.size(); ++q) {
      up[q] += 0.5 * cov(q, p) / std::sqrt(cov(p, p));
      down[q] -= 0.5 * cov(q, p) / std::sqrt(cov(p, p));
    }
    rises.push_back(4. * (0.5 * (fcn(up) + fcn(down)) - f0) / fcn.Up());
    EXPECT_GT(rises.back(), 0.4) << errors.state.Parameters().Parameter(p).GetName();
    EXPECT_LT(rises.back(), 4.) << errors.state.Parameters().Parameter(p).GetName();
  }
  std::sort(rises.begin(), rises.end());
  std::printf("rise for one error along the covariance columns, in units of Up: %.2f to %.2f, median %.2f\n",
              rises.front(), rises.back(), rises[rises.size() / 2]);
  EXPECT_GT(rises[rises.size() / 2], 0.7);
  EXPECT_LT(rises[rises.size() / 2], 1.5);
}

TEST_F(GradfitValidation, FitAt600FindsTheTruth) {
  SampleSpec spec;  // the default example data at 600 MeV/c
  const FitOfGeneratedSample fit = fitGeneratedSample(spec, 3, 10);
  const auto& best = fit.starts[fit.best].minimum;
  int foundTimes = 0;
  for (const auto& s : fit.starts)
    if (s.minimum.IsValid() && std::fabs(s.minimum.Fval() - best.Fval()) < 1e-3) ++foundTimes;
  std::printf("best minimum %.4f found by %d of %zu starts; likelihood at the truth %.4f\n", best.Fval(), foundTimes,
              fit.starts.size(), fit.truthLh);
  ASSERT_TRUE(best.IsValid());
  EXPECT_GE(foundTimes, 2);
  EXPECT_LE(best.Fval(), fit.truthLh + 1e-6);
  MOmegaPiFcn fcn(fit.lh);
  expectWithinThreeErrorsOfTheTruth(fcn, fit);
  expectFitDescribesData(fcn, fit);
  expectErrorsDescribeTheCurvature(fcn, fitErrors(fcn, fit.starts[fit.best].minimum));

  // Continued without limits, no start ends above its bounded minimum and
  // the best one is at least as deep.
  const GradfitStart& bestContinued = fit.continued[fit.bestContinued];
  for (const GradfitStart& s : fit.continued) EXPECT_LE(s.continuedFval, s.minimum.Fval() + 1e-6) << s.number;
  ASSERT_TRUE(bestContinued.continuedValid);
  EXPECT_LE(bestContinued.continuedFval, best.Fval() + 1e-6);
  std::printf("best continued minimum %.4f (bounded %.4f)\n", bestContinued.continuedFval, best.Fval());
  const FitErrors continuedErrors = fitErrors(fcn, bestContinued);
  EXPECT_TRUE(continuedErrors.allFree);
  EXPECT_GE(continuedErrors.covarianceStatus, 2);
}

TEST_F(GradfitValidation, FitAt1940FindsTheTruth) {
  SampleSpec spec;
  spec.pbarMomMeV = 1940.;
  const FitOfGeneratedSample fit = fitGeneratedSample(spec, 3, 10);
  const auto& best = fit.starts[fit.best].minimum;
  std::printf("best minimum %.4f; likelihood at the truth %.4f\n", best.Fval(), fit.truthLh);
  ASSERT_TRUE(best.IsValid());
  EXPECT_LE(best.Fval(), fit.truthLh + 1e-6);
  MOmegaPiFcn fcn(fit.lh);
  expectWithinThreeErrorsOfTheTruth(fcn, fit);
  expectFitDescribesData(fcn, fit);
}

TEST_F(GradfitValidation, ExtraWavesOfAHigherSpinStayNearZero) {
  SampleSpec spec;  // drawn with jmax 3, fitted with jmax 4
  const FitOfGeneratedSample fit = fitGeneratedSample(spec, 4, 10);
  const auto& best = fit.starts[fit.best].minimum;
  ASSERT_TRUE(best.IsValid());
  MOmegaPiFcn fcn(fit.lh);
  for (const FittedCoupling& c : fittedCouplings(fcn, fitErrors(fcn, best).state)) {
    if (c.name.rfind("J4", 0) != 0) continue;
    std::printf("%s: magnitude %.4f +- %.4f\n", c.name.c_str(), c.magnitude, c.magnitudeError);
    EXPECT_LT(c.magnitude, 3. * c.magnitudeError + 0.02) << c.name;
  }
}

// With the exact gradient Migrad takes another path (a quarter of the calls),
// but reaches the same best minimum.  (The errors there are compared on a
// well-conditioned sample in GradfitContinuationTest: at this sample's
// minimum the correlation matrix is ill-conditioned and Hesse errors differ
// by tens of per cent between two points 1e-4 apart, for any Hesse.)
TEST_F(GradfitValidation, ExactGradientReachesTheSameMinimum) {
  SampleSpec spec;
  spec.pbarMomMeV = 1940.;
  const FitOfGeneratedSample numerical = fitGeneratedSample(spec, 3, 10);
  const FitOfGeneratedSample exact = fitGeneratedSample(spec, 3, 10, true);
  const GradfitStart& a = numerical.continued[numerical.bestContinued];
  const GradfitStart& b = exact.continued[exact.bestContinued];
  ASSERT_TRUE(a.continuedValid);
  ASSERT_TRUE(b.continuedValid);
  EXPECT_NEAR(a.continuedFval, b.continuedFval, 1e-4);
  int callsA = 0, callsB = 0;
  for (size_t s = 0; s < numerical.starts.size(); ++s) {
    callsA += numerical.starts[s].calls;
    callsB += exact.starts[s].calls;
  }
  std::printf("best minimum %.6f (numerical) and %.6f (exact gradient); calls of the bounded starts %d and %d\n",
              a.continuedFval, b.continuedFval, callsA, callsB);
  EXPECT_LT(callsB, callsA);
}

}  // namespace
