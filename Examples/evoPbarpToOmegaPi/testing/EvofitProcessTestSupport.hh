#ifndef EVOFIT_EVOFITPROCESSTESTSUPPORT_HH
#define EVOFIT_EVOFITPROCESSTESTSUPPORT_HH

// Helpers of the tests that run evofit as a process: a source tree with the
// particle table and a small generated sample, and the files a run leaves.

#include "Utils/testing/RunProgram.hh"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace evofit_test {

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

inline std::string readFile(const std::string& name) {
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool exists(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0;
}

// A fresh source tree under /tmp (its path in `source`) with the particle
// table and 150 data / 600 MC events at 600 MeV/c (jmax 1), made by the
// generator; false (with a test failure) when it cannot be made.
inline bool makeSampleTree(const std::string& prefix, std::string& source) {
  std::string folder = "/tmp/" + prefix + "XXXXXX";
  if (mkdtemp(&folder[0]) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return false;
  }
  source = folder;
  const std::string data = source + "/Examples/pbarpToOmegaPi/data";
  if (std::system(("mkdir -p " + source + "/Particle " + data).c_str()) != 0 ||
      std::system(("cp " PWA_SOURCE_DIR "/Particle/pdt.table " + source + "/Particle/").c_str()) != 0) {
    ADD_FAILURE() << "cannot lay out " << source;
    return false;
  }
  const ProgramRun gen = runProgram("env CMAKE_SOURCE_DIR=" + source + " " GENOMEGAPIEVENTS_EXE " -o " + data +
                                    " -p 600 --ndata 150 --nmc 600 --jmax 1 --seed 3 2>&1");
  EXPECT_EQ(gen.status, 0) << gen.output;
  return gen.status == 0;
}

}  // namespace evofit_test

#endif
