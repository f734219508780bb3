#ifndef PWAUTILS_KINUTILS_HH
#define PWAUTILS_KINUTILS_HH

#include "qft/tensor/Vector4.hh"

// The daughter four-vector in the helicity frame of its mother.  All three
// arguments are in the same (laboratory) frame.  The frame: boost into the
// rest frame of cm, rotate so that the mother points along +z (RotateZ(-phi),
// then RotateY(-theta) with the mother's angles in cm), then boost along z
// into the mother's rest frame.  The result's CosTheta(), Theta() and Phi()
// are the helicity angles of the daughter; the x axis lies in the plane of
// the cm z axis and the mother's direction.
Vector4<float> helicityVec(const Vector4<float>& cm,
                           const Vector4<float>& mother,
                           const Vector4<float>& daughter);

#endif
