#ifndef QFT_TENSOR_METRICTENSOR_HH
#define QFT_TENSOR_METRICTENSOR_HH

// MetricTensor, the Minkowski metric diag(+1, -1, -1, -1), is declared with
// the tensor template it derives from.
#include "qft/tensor/Tensor.hh"

#endif
