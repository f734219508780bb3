#ifndef OMEGAPI_OMEGAPIWAVESET_HH
#define OMEGAPI_OMEGAPIWAVESET_HH

// Which couplings a fit holds free.  By default every coupling of the jmax;
// the user may name the waves to fit (-waves) and those to leave out
// (-exclude).  A name is a coupling as the result files write it (the JPCLS
// name with its group suffix, "J3P1C-1L4S1T0"), a JPCLS name without the
// suffix (that coupling in every group that has it), or a whole J^PC
// ("3+-").  A coupling left out is fixed at 0: it has no fit parameter.

#include <string>
#include <vector>

class pbarpToOmegaPi0States;

struct WaveSetRequest {
  std::vector<std::string> waves;    // the couplings to fit; empty: all of them
  std::vector<std::string> exclude;  // taken out of those
  bool all() const { return waves.empty() && exclude.empty(); }
};

// The names of a LIST|FILE argument: the lines of a file of that name
// (names separated by blanks, commas or new lines; '#' begins a comment),
// otherwise the text itself as a comma-separated list.  False with a reason
// for a file that cannot be read or an argument without any name.
bool readWaveNames(const std::string& argument, std::vector<std::string>& names, std::string& error);

// Every name a request may use for these states: the coupling names, the
// JPCLS names and the J^PC, in layout order, each once.
std::vector<std::string> validWaveNames(const pbarpToOmegaPi0States& states);

// Per coupling of the states, in the layout's order (groups singlet, triplet
// M = 0, triplet |M| = 1, couplings in list order), whether it is fitted.
// False, with a text that names the unknown names and lists the valid ones,
// when a name is no wave of these states; false as well when the request
// leaves no coupling to fit.
bool resolveWaveSet(const pbarpToOmegaPi0States& states, const WaveSetRequest& request, std::vector<bool>& fitted,
                    std::string& error);

// The request as one line for the logs: "all waves", "waves 1--,3+-",
// "all waves except 2++" ...
std::string waveSetText(const WaveSetRequest& request);
// The same for a title of the result file: "all of jmax 3", "only 1--, 1+-",
// "all of jmax 3, excluded J3P1C-1L4S1S" (jmax 0: not known, "all waves").
std::string waveSetTitle(const WaveSetRequest& request, unsigned int jmax);

#endif
