/*
 * Sorts the lines of a text file by their first word into Clebsch and d records, appending to the
 * caller's lists; lines with another first word are passed over.
 */
#ifndef QFT_RELATIVISTIC_QUANTUM_MECHANICS_TEST_REFERENCEVALUES_HH
#define QFT_RELATIVISTIC_QUANTUM_MECHANICS_TEST_REFERENCEVALUES_HH

// Reader of test/reference_values.txt, the sympy values made by
// test/make_reference.py (spins as doubled integers).

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace referenceValues {

struct ClebschCase {
  int twoJ1, twoM1, twoJ2, twoM2, twoJ, twoM;
  double value;
};

struct dCase {
  int twoJ, twoM, twoN;
  double beta;
  double value;
};

inline std::string path() {
  return std::string(PWA_SOURCE_DIR) + "/qft/relativistic-quantum-mechanics/test/reference_values.txt";
}

inline void read(std::vector<ClebschCase>& cg, std::vector<dCase>& d) {
  // If the file can't be opened, the loop gets no lines and both lists stay unchanged, so callers
  // must check the size.
  std::ifstream in(path());
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "cg") {
      ClebschCase c;
      fields >> c.twoJ1 >> c.twoM1 >> c.twoJ2 >> c.twoM2 >> c.twoJ >> c.twoM >> c.value;
      if (fields) cg.push_back(c);
    } else if (kind == "d") {
      dCase c;
      fields >> c.twoJ >> c.twoM >> c.twoN >> c.beta >> c.value;
      // A missing or malformed number puts the stream in a failed state, and the whole line is
      // dropped.
      if (fields) d.push_back(c);
    }
  }
}

}  // namespace referenceValues

#endif
