#include "qft/tensor/Tensor.hh"

#include "qft/tensor/Vector4.hh"

// Compiles every member of the component types the analysis uses, so that a
// fault in a member no caller happens to use yet still shows at build time.
template class Tensor<float>;
template class Tensor<double>;
template class Vector4<float>;
