/*
 * Turns wave names, given directly or in a file, into one fit flag per coupling of the states.
 * readWaveNames produces name lists, resolveWaveSet applies the wanted and the excluded names of a
 * request, and the two text functions describe that request in words. Names are compared with a
 * table rebuilt from the states on each call, whose order also fixes the meaning of each flag. The
 * readers report failure by returning false and filling the error text.
 */
#include "Examples/pbarpToOmegaPi/core/OmegaPiWaveSet.hh"

#include "Examples/pbarpToOmegaPi/core/OmegaPiFitFractions.hh"
#include "Examples/pbarpToOmegaPi/core/pbarpToOmegaPi0States.hh"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// Indexed by coupling group, in step with the three state lists in namedCouplings.
const char* suffixes[3] = {"S", "T0", "T1"};

// The couplings of the states in layout order.
struct NamedCoupling {
  // Three ways to address a coupling, from narrow to wide: the state with its group suffix, the
  // state in whichever groups hold it, and the whole J^PC.
  std::string name, stateName, wave;
};

// Singlet, then the two triplet lists, each in its own order. The flags of resolveWaveSet are
// matched by position, so a change of order here would switch the wrong couplings.
std::vector<NamedCoupling> namedCouplings(const pbarpToOmegaPi0States& states) {
  const std::vector<boost::shared_ptr<const JPCLS>> lists[3] = {states.jpclsSinglet(), states.jpclsTriplet0(),
                                                                states.jpclsTriplet1()};
  std::vector<NamedCoupling> result;
  for (int g = 0; g < 3; ++g)
    for (const auto& s : lists[g]) result.push_back({s->name() + suffixes[g], s->name(), waveName(*s)});
  return result;
}

// Exact and case-sensitive; one name can match several couplings.
bool matches(const NamedCoupling& c, const std::string& name) {
  return name == c.name || name == c.stateName || name == c.wave;
}

// Appends to names, so a file can be read line by line into one list. Runs of separators give no
// empty names: "a, b" yields a and b.
void splitNames(const std::string& text, std::vector<std::string>& names) {
  std::string word;
  for (char ch : text) {
    if (ch == ',' || ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
      if (!word.empty()) names.push_back(word);
      word.clear();
    } else {
      word += ch;
    }
  }
  // The last word has no separator behind it.
  if (!word.empty()) names.push_back(word);
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ",") + n;
  return text;
}

}  // namespace

bool readWaveNames(const std::string& argument, std::vector<std::string>& names, std::string& error) {
  names.clear();
  // A readable file wins over a wave of the same name; only if opening fails is the argument
  // itself taken as the list.
  std::ifstream file(argument);
  if (file) {
    std::string line;
    while (std::getline(file, line)) splitNames(line.substr(0, line.find('#')), names);
    if (file.bad()) {
      error = "the wave list " + argument + " could not be read";
      return false;
    }
  } else {
    splitNames(argument, names);
  }
  // Also reached for a file that holds only comments and blanks.
  if (names.empty()) {
    error = "no wave named in \"" + argument + "\"";
    return false;
  }
  return true;
}

// Lists all J^PC first, then the state names, then the suffixed ones. A name that occurs again is
// dropped and keeps its first place.
std::vector<std::string> validWaveNames(const pbarpToOmegaPi0States& states) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  const std::vector<NamedCoupling> couplings = namedCouplings(states);
  std::string NamedCoupling::*const fields[3] = {&NamedCoupling::wave, &NamedCoupling::stateName, &NamedCoupling::name};
  for (std::string NamedCoupling::*field : fields)
    for (const NamedCoupling& c : couplings)
      if (seen.insert(c.*field).second) names.push_back(c.*field);
  return names;
}

bool resolveWaveSet(const pbarpToOmegaPi0States& states, const WaveSetRequest& request, std::vector<bool>& fitted,
                    std::string& error) {
  const std::vector<NamedCoupling> couplings = namedCouplings(states);
  std::vector<std::string> unknown;
  auto mark = [&](const std::vector<std::string>& names, bool value) {
    for (const std::string& name : names) {
      bool found = false;
      for (size_t k = 0; k < couplings.size(); ++k)
        if (matches(couplings[k], name)) {
          fitted[k] = value;
          found = true;
        }
      // An unknown name is collected once, even if it stands in both lists, so one message can
      // report them all.
      if (!found && std::find(unknown.begin(), unknown.end(), name) == unknown.end()) unknown.push_back(name);
    }
  };
  // Without requested waves everything starts switched on. Exclusions come last and therefore win:
  // asking for a J^PC and excluding one of its couplings leaves the others. The vector is
  // overwritten even when the call then returns false.
  fitted.assign(couplings.size(), request.waves.empty());
  mark(request.waves, true);
  mark(request.exclude, false);
  if (!unknown.empty()) {
    error = std::string(unknown.size() == 1 ? "this is no wave" : "these are no waves") + " of these states: " + joined(unknown) +
            "; the valid names are the J^PC, the couplings without and with their group suffix: " +
            joined(validWaveNames(states));
    return false;
  }
  if (std::find(fitted.begin(), fitted.end(), true) == fitted.end()) {
    error = "the wave set (" + waveSetText(request) + ") leaves no coupling to fit";
    return false;
  }
  error.clear();
  return true;
}

std::string waveSetText(const WaveSetRequest& request) {
  std::string text = request.waves.empty() ? "all waves" : "waves " + joined(request.waves);
  if (!request.exclude.empty()) text += " except " + joined(request.exclude);
  return text;
}

// A jmax of 0 leaves the number out of the title; it is also unused when waves are named.
std::string waveSetTitle(const WaveSetRequest& request, unsigned int jmax) {
  std::string text = request.waves.empty() ? (jmax > 0 ? "all of jmax " + std::to_string(jmax) : "all waves")
                                           : "only " + joined(request.waves);
  if (!request.exclude.empty()) text += ", excluded " + joined(request.exclude);
  return text;
}
