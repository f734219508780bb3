/*
 * Carries the daughter through the mother's own boost and rotations, then into the mother's rest
 * frame.
 */
#include "PwaUtils/KinUtils.hh"

Vector4<float> helicityVec(const Vector4<float>& cm,
                           const Vector4<float>& mother,
                           const Vector4<float>& daughter) {
  const Tensor<double> cmP4(cm);

  Vector4<float> mother_cm(mother);
  mother_cm.Boost(cmP4);
  const float phi = mother_cm.Phi();
  const float theta = mother_cm.Theta();

  Vector4<float> mother_cm_rot(mother_cm);
  mother_cm_rot.RotateZ(-phi);
  mother_cm_rot.RotateY(-theta);

  Vector4<float> result(daughter);
  result.Boost(cmP4);
  result.RotateZ(-phi);
  result.RotateY(-theta);
  // The rotated mother points along z, so this boost leaves the transverse components unchanged.
  result.Boost(mother_cm_rot);
  return result;
}
