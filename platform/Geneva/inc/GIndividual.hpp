// An individual of the evolutionary algorithm: fitness with a dirty flag,
// mutation, and the unit of work a networked client processes.
#ifndef GINDIVIDUAL_HPP_
#define GINDIVIDUAL_HPP_

#include <string>

#include <boost/cstdint.hpp>

#include "GObject.hpp"

namespace Gem {
namespace GenEvA {

class GIndividual : public GObject {
  friend class boost::serialization::access;
  template <typename Archive>
  void serialize(Archive& ar, const unsigned int) {
    using boost::serialization::make_nvp;
    ar & make_nvp("GObject", boost::serialization::base_object<GObject>(*this));
    ar & BOOST_SERIALIZATION_NVP(currentFitness_);
    ar & BOOST_SERIALIZATION_NVP(dirtyFlag_);
    ar & BOOST_SERIALIZATION_NVP(maximize_);
    ar & BOOST_SERIALIZATION_NVP(processingCycles_);
  }

 public:
  GIndividual();
  GIndividual(const GIndividual& cp);
  virtual ~GIndividual() {}

  /// The fitness; computed with fitnessCalculation() only if it is outdated.
  double fitness();
  /// The last computed fitness without recomputing it; dirtyFlag tells
  /// whether it is outdated.
  double getCurrentFitness(bool& dirtyFlag) const;
  bool isDirty() const { return dirtyFlag_; }
  void setDirtyFlag() { dirtyFlag_ = true; }

  /// Changes the individual's parameters and marks its fitness outdated.
  void mutate();

  /// Fresh parameter values anywhere within their ranges, the start of a
  /// new search (the step sizes are left as they are); marks the fitness
  /// outdated.
  void randomInit();

  /// The work unit of a remote evaluation: mutate and evaluate, up to
  /// getProcessingCycles() attempts from the same start, stopping at the
  /// first result better than the start.  Returns whether one was found;
  /// otherwise the last attempt is kept.
  bool process();

  void setProcessingCycles(const boost::uint32_t& processingCycles);
  boost::uint32_t getProcessingCycles() const { return processingCycles_; }

  /// The direction of optimisation; the algorithm sets it on its members.
  void setMaximize(const bool& maximize) { maximize_ = maximize; }
  bool getMaxMode() const { return maximize_; }

  /// Whether fitness a is better than b in the given direction (NaN is worst).
  static bool isBetter(double a, double b, bool maximize);

  /// The individual's own part for a networked evaluation: what differs
  /// between the individuals of one run, as opposed to what they share
  /// (e.g. an event sample), which travels once per client in the full
  /// archive.  The receiver loads the own part into a copy of an individual
  /// made from that full archive.  This default writes the whole individual
  /// (through a GIndividual pointer, so its class must be exported) and is
  /// right for any individual; GParameterSet writes only its own base part.
  virtual std::string ownPartToArchive(const serializationMode& mode) const;
  /// Loads an own part written by ownPartToArchive of an individual of the
  /// same class.  Throws on an archive that does not decode.
  virtual void ownPartFromArchive(const char* data, std::size_t size, const serializationMode& mode);

  /// The plain form of the individual's own part (GPlainState.hpp): what
  /// changes between the individuals of a run, without any archive.  The
  /// networked mode moves individuals in this form; this default has none
  /// and throws.
  virtual std::string plainOwnPart() const;
  /// Whether a plain own part fits this individual (syntax, counts, bounds,
  /// finite values, adaptor ranges); why says what does not.
  virtual bool plainOwnPartFits(const char* data, std::size_t size, std::string& why) const;
  /// Loads a plain own part if it fits (true); otherwise leaves the
  /// individual unchanged and returns false with the reason.
  virtual bool loadPlainOwnPart(const char* data, std::size_t size, std::string& why);

  /// Takes over a fitness computed elsewhere for exactly the current
  /// parameters (a networked evaluation); marks the fitness up to date.
  void adoptFitness(const double& fitness);

  boost::optional<std::string> checkRelationshipWith(const GObject& cp,
                                                     const Gem::Util::expectation& e,
                                                     const double& limit,
                                                     const std::string& caller,
                                                     const std::string& y_name,
                                                     const bool& withMessages) const override;

 protected:
  void load_(const GObject* cp) override;
  /// The fitness state of a plain own part.
  void takeFitnessState(double fitness, bool dirty) {
    currentFitness_ = fitness;
    dirtyFlag_ = dirty;
  }

  /// The quantity to optimise; called by fitness() when it is outdated.
  virtual double fitnessCalculation() = 0;
  /// The changes mutate() makes.
  virtual void customMutations() = 0;
  /// The values randomInit() draws.
  virtual void customRandomInit() = 0;

 private:
  double currentFitness_;
  bool dirtyFlag_;
  bool maximize_;
  boost::uint32_t processingCycles_;
};

} // namespace GenEvA
} // namespace Gem

BOOST_SERIALIZATION_ASSUME_ABSTRACT(Gem::GenEvA::GIndividual)

#endif
