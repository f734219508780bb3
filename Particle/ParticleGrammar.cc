/*
 * Fills the two keyword tables with which the line grammar turns a word of a table line into its
 * enum value.
 */
#include "Particle/ParticleGrammar.hh"

namespace particleGrammar {

types_::types_() {
  add("Parton", parton)("Lepton", lepton)("Boson", boson)("Meson", meson)("Baryon", baryon)("Nucleus", nucleus)(
      "Special", special);
}

functions_::functions_() { add("BW", BW)("relBW", relBW)("relBWBlattWK", relBWBlattWK)("undefined", undefined); }

types_ types;
functions_ functions;

}  // namespace particleGrammar
