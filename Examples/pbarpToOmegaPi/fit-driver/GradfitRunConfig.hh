#ifndef OMEGAPI_GRADFITRUNCONFIG_HH
#define OMEGAPI_GRADFITRUNCONFIG_HH

#include "Examples/pbarpToOmegaPi/core/OmegaPiSetup.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiWaveSet.hh"

#include <cstddef>
#include <string>

// What gradfit's command line and environment settle before the fit: the
// logger level is set as a side effect of settling it.
struct GradfitRunConfig {
  unsigned int jMax = defaultJMax;
  unsigned int pbarMom = defaultPbarMom;
  // The source tree and the event files of pbarMom.
  OmegaPiSetup setup;
  // Additional fit switches: number of Migrad starts and the seed of the
  // random start points.
  unsigned int nStarts = 1;
  unsigned int seed = 1;
  // -minos: asymmetric errors from the profile likelihood after the fit.
  bool minos = false;
  // -profiles: profile-likelihood intervals of the J^PC fit fractions and
  // the profile of the least constrained parameter.
  bool profiles = false;
  // -cache: the prepared events from and into the cache beside the data file.
  bool cache = false;
  // Threads of the likelihood (0: the machine's hardware threads) and
  // whether Migrad gets the exact gradient.
  unsigned int threads = 0;
  bool gradient = false;
  // -minimizer newton: the bounded fit of each start by Newton's minimiser
  // on the exact Hessian instead of Migrad.
  bool newton = false;
  // -waves / -exclude: the couplings fitted (the others fixed at 0).
  WaveSetRequest waves;
  // Which waves (GradfitWaveScan.hh): -scanjmax J1..J2 (scanFrom 0: no
  // scan), -select with its number of penalty strengths, -significance of
  // a wave, and the toy fits of their p-values (-lrtoys).
  unsigned int scanFrom = 0, scanTo = 0;
  bool select = false;
  unsigned int selectPoints = 30;
  unsigned int selectPaths = 1;
  unsigned int selectPolish = 3;
  std::string significance;
  unsigned int lrToys = 0;
  // The parabola check of every error after the fit (-noparabola: none).
  bool parabolaCheck = true;
  // -bootstrap <n>: toy samples drawn from the fitted model and fitted.
  unsigned int bootstrap = 0;
};

// The most Migrad starts one run makes: each is a fit of its own, and a
// million of them is far beyond any run that ends.
const unsigned int maxStarts = 1000000;

// About the memory nStarts starts of nParameters parameters keep (the start
// points, made before the first start, and every start's minimum).
double migradStartsBytes(unsigned int nStarts, std::size_t nParameters);

// Ends the process with status 1 when the starts need more than half of the
// machine's memory, before any of it is allocated.
void requireStartsFitMemory(unsigned int nStarts, std::size_t nParameters);

// The help text of "-help" / "--help".
std::string gradfitHelpText();

// True when the first argument asks for help.
bool gradfitHelpRequested(int argc, char* argv[]);

// Scans the switches, sets the logger level, reports and picks the event
// files.  Ends the process with status 1 on an unsupported momentum, a number
// switch without digits or a missing CMAKE_SOURCE_DIR.
GradfitRunConfig settleGradfitRunConfig(int argc, char* argv[]);

#endif
