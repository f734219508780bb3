#include "Utils/MathUtils.hh"

#include <cassert>
#include <cstdio>
#include <cstdlib>

int pow(int x, int p) {
  if (p == 0) return 1;
  if (x == 0) return p > 0 ? 0 : 1;
  if (p < 0) {
    if (!(x == 1 || x == -1)) {
      // The guard stays active in optimised builds: a caller passing any
      // other base has mixed up its arguments.
      std::fprintf(stderr, "pow: Assertion `x == 1 || x == -1' failed.\n");
      std::abort();
    }
    return (p % 2 != 0) ? x : 1;
  }
  int result = 1;
  int base = x;
  unsigned int e = static_cast<unsigned int>(p);
  while (e != 0) {
    if (e & 1u) result = static_cast<int>(static_cast<unsigned int>(result) * static_cast<unsigned int>(base));
    e >>= 1u;
    if (e != 0) base = static_cast<int>(static_cast<unsigned int>(base) * static_cast<unsigned int>(base));
  }
  return result;
}
