// Registration of the library's concrete classes for archiving through
// base-class pointers (all six archive classes are included by the headers).
#include "GBoundedDouble.hpp"
#include "GBoundedDoubleCollection.hpp"
#include "GDoubleGaussAdaptor.hpp"

BOOST_CLASS_EXPORT_IMPLEMENT(Gem::GenEvA::GDoubleGaussAdaptor)
BOOST_CLASS_EXPORT_IMPLEMENT(Gem::GenEvA::GBoundedDouble)
BOOST_CLASS_EXPORT_IMPLEMENT(Gem::GenEvA::GBoundedDoubleCollection)
