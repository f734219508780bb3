#ifndef OMEGAPI_GRADFITNEWTON_HH
#define OMEGAPI_GRADFITNEWTON_HH

// Newton steps on the likelihood's exact Hessian for gradfit's starts
// (MnNewton): the continuation without limits of every start, and with
// -minimizer newton the bounded fit as well.

#include "Examples/pbarpToOmegaPi/fit-driver/GradfitFit.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"
#include "Minuit2/MnUserParameters.h"

#include <string>

// "migrad" or "newton"; false for another word.
bool startMinimizerFromWord(const std::string& word, StartMinimizer& minimizer);
const char* startMinimizerWord(StartMinimizer minimizer);

// The bounded fit of a start by Newton's minimiser on the exact Hessian,
// from upar (Migrad takes over where the Hessian is not positive-definite).
GradfitStart newtonStart(const ROOT::Minuit2::MOmegaPiFcn& fcn, const ROOT::Minuit2::MnUserParameters& upar,
                         unsigned int number);

// Newton's minimiser from free (the start's end point without limits): the
// start's continued minimum, its errors from the inverse of the exact
// Hessian, its call counts and Newton decrement.
void newtonContinuation(const ROOT::Minuit2::MOmegaPiFcn& fcn, GradfitStart& start,
                        const ROOT::Minuit2::MnUserParameters& free);

// Newton steps from a continued minimum of Migrad (free: that point
// without limits): where they end at a positive-definite Hessian with the
// decrement below 1e-6 Up, or lower than Migrad's minimum, that point is
// the start's continued minimum, with the errors of the exact Hessian.
// Where the Hessian is not positive-definite and no step goes downhill,
// Migrad's minimum and its verdict stay.  The calls are added to the
// continuation's.
void newtonPolish(const ROOT::Minuit2::MOmegaPiFcn& fcn, GradfitStart& start,
                  const ROOT::Minuit2::MnUserParameters& free);

// The lowest likelihood from the parameters p (some fixed, limits where
// they have them) by Newton's minimiser, Migrad taking over where it must:
// a point of a profile likelihood.
double newtonProfileMinimum(const ROOT::Minuit2::MOmegaPiFcn& fcn, const ROOT::Minuit2::MnUserParameters& p);

// The words of the start's log line on a Newton fit: " (Newton: 6 Hessian
// passes, 2 value calls, decrement 3.1e-09 Up)"; empty where none was run.
std::string newtonSummary(const NewtonRecord& record, double up);

#endif
