/*
 * Supplies the defaults for parameter types without a plain form: collecting and taking throw,
 * while the fit check returns false and gives its reason in why. typeid(*this) yields the dynamic
 * type, so the messages name the derived class.
 */
#include "GParameterBase.hpp"

#include <typeinfo>

namespace Gem {
namespace GenEvA {

void GParameterBase::collectPlain(plainState&) const {
  throw geneva_error_condition(std::string("GParameterBase: ") + typeid(*this).name() + " has no plain form");
}

bool GParameterBase::plainFits(const plainState&, std::size_t&, std::size_t&, std::string& why) const {
  why = std::string(typeid(*this).name()) + " has no plain form";
  return false;
}

void GParameterBase::takePlain(const plainState&, std::size_t&, std::size_t&) {
  throw geneva_error_condition(std::string("GParameterBase: ") + typeid(*this).name() + " has no plain form");
}

} // namespace GenEvA
} // namespace Gem
