// Base of all parameter objects that a parameter set holds.
#ifndef GPARAMETERBASE_HPP_
#define GPARAMETERBASE_HPP_

#include "GObject.hpp"

namespace Gem {
namespace GenEvA {

class GParameterBase : public GObject {
  friend class boost::serialization::access;
  template <typename Archive>
  void serialize(Archive& ar, const unsigned int) {
    ar & boost::serialization::make_nvp("GObject", boost::serialization::base_object<GObject>(*this));
  }

 public:
  GParameterBase() {}
  GParameterBase(const GParameterBase& cp) : GObject(cp) {}
  virtual ~GParameterBase() {}

  /// Changes the parameter values with the object's adaptor(s).
  virtual void mutate() = 0;
};

} // namespace GenEvA
} // namespace Gem

BOOST_SERIALIZATION_ASSUME_ABSTRACT(Gem::GenEvA::GParameterBase)

#endif
