#ifndef UTILS_MATHUTILS_HH
#define UTILS_MATHUTILS_HH

// Integer power x^p.  Negative powers are defined for x = +-1 only, the signs
// (-1)^(L+S) of the partial-wave enumerations.
int pow(int x, int p);

namespace math {
constexpr double pi = 3.14159265358979323846;
}

#endif
