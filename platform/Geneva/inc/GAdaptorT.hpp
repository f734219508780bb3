// Base of the adaptors: the mutation rule for values of type T together
// with the settings that control how often it acts and adapts itself.
#ifndef GADAPTORT_HPP_
#define GADAPTORT_HPP_

#include <boost/cstdint.hpp>

#include "GObject.hpp"
#include "GPlainState.hpp"
#include "GRandom.hpp"

namespace Gem {
namespace GenEvA {

template <typename T>
class GAdaptorT : public GObject {
  friend class boost::serialization::access;
  template <typename Archive>
  void serialize(Archive& ar, const unsigned int) {
    using boost::serialization::make_nvp;
    ar & make_nvp("GObject", boost::serialization::base_object<GObject>(*this));
    ar & BOOST_SERIALIZATION_NVP(adaptionCounter_);
    ar & BOOST_SERIALIZATION_NVP(adaptionThreshold_);
    ar & BOOST_SERIALIZATION_NVP(mutationProbability_);
  }

 public:
  GAdaptorT()
      : adaptionCounter_(0), adaptionThreshold_(DEFAULTADAPTIONTHRESHOLD),
        mutationProbability_(DEFAULTMUTPROB) {}
  GAdaptorT(const GAdaptorT<T>& cp)
      : GObject(cp), adaptionCounter_(cp.adaptionCounter_),
        adaptionThreshold_(cp.adaptionThreshold_), mutationProbability_(cp.mutationProbability_) {}
  virtual ~GAdaptorT() {}

  /// The adaptor adapts its own settings (e.g. sigma) once every
  /// adaptionThreshold mutation rounds; 0 switches self-adaption off.
  void setAdaptionThreshold(const boost::uint32_t& threshold) { adaptionThreshold_ = threshold; }
  boost::uint32_t getAdaptionThreshold() const { return adaptionThreshold_; }

  /// Number of mutation rounds since the last adaption (0 restarts the count).
  virtual void setAdaptionCounter(const boost::uint32_t& counter) { adaptionCounter_ = counter; }
  boost::uint32_t getAdaptionCounter() const { return adaptionCounter_; }

  /// Probability in [0,1] with which each value is mutated in a round.
  void setMutationProbability(const double& probability) {
    if (!(probability >= 0. && probability <= 1.))
      throw geneva_error_condition("GAdaptorT::setMutationProbability(): probability must lie in [0,1]");
    mutationProbability_ = probability;
  }
  double getMutationProbability() const { return mutationProbability_; }

  /// Starts a mutation round: adapts the settings if it is due.
  void adaptIfDue() {
    if (adaptionThreshold_ == 0) return;
    if (++adaptionCounter_ >= adaptionThreshold_) {
      adaptionCounter_ = 0;
      adaptMutation();
    }
  }

  /// Mutates val with the mutation probability; true if it was mutated.
  bool mutateValue(T& val) {
    if (mutationProbability_ < 1. && !Gem::Util::localRandom().weightedBitRandom(mutationProbability_))
      return false;
    customMutation(val);
    return true;
  }

  /// Mutates val regardless of the mutation probability.
  void forceMutation(T& val) { customMutation(val); }

  /// What changes during a run (the plain form of an individual): the
  /// adaption counter, and in derived adaptors their adapted setting.
  virtual plainAdaptorState changingState() const {
    plainAdaptorState s;
    s.counter = adaptionCounter_;
    return s;
  }
  /// Whether s could be this adaptor's state in the same run; why says why not.
  virtual bool acceptsState(const plainAdaptorState& s, std::string& why) const {
    const bool counterFits = adaptionThreshold_ == 0 ? s.counter == adaptionCounter_ : s.counter < adaptionThreshold_;
    if (!counterFits) why = "adaption counter out of range";
    return counterFits;
  }
  /// Takes a state that acceptsState() accepted.
  virtual void takeState(const plainAdaptorState& s) { adaptionCounter_ = s.counter; }

  /// A complete round for a single value.
  void mutate(T& val) {
    adaptIfDue();
    mutateValue(val);
  }

  boost::optional<std::string> checkRelationshipWith(const GObject& cp,
                                                     const Gem::Util::expectation& e,
                                                     const double& limit,
                                                     const std::string& caller,
                                                     const std::string& y_name,
                                                     const bool& withMessages) const override {
    using Gem::Util::POD::checkExpectation;
    const GAdaptorT<T>* p = this->template selfAssignmentCheck<GAdaptorT<T> >(&cp);
    std::vector<boost::optional<std::string> > d;
    d.push_back(GObject::checkRelationshipWith(cp, e, limit, "GAdaptorT", y_name, withMessages));
    d.push_back(checkExpectation(withMessages, "GAdaptorT", adaptionCounter_, p->adaptionCounter_,
                                 "adaptionCounter_", y_name + ".adaptionCounter_", e, limit));
    d.push_back(checkExpectation(withMessages, "GAdaptorT", adaptionThreshold_, p->adaptionThreshold_,
                                 "adaptionThreshold_", y_name + ".adaptionThreshold_", e, limit));
    d.push_back(checkExpectation(withMessages, "GAdaptorT", mutationProbability_, p->mutationProbability_,
                                 "mutationProbability_", y_name + ".mutationProbability_", e, limit));
    return Gem::Util::POD::evaluateDiscrepancies("GAdaptorT", caller, d, e);
  }

 protected:
  void load_(const GObject* cp) override {
    const GAdaptorT<T>* p = this->template selfAssignmentCheck<GAdaptorT<T> >(cp);
    GObject::load_(cp);
    adaptionCounter_ = p->adaptionCounter_;
    adaptionThreshold_ = p->adaptionThreshold_;
    mutationProbability_ = p->mutationProbability_;
  }

  /// Adapts the adaptor's own settings.
  virtual void adaptMutation() {}
  /// The change made to one value.
  virtual void customMutation(T& val) = 0;

 private:
  boost::uint32_t adaptionCounter_;
  boost::uint32_t adaptionThreshold_;
  double mutationProbability_;
};

} // namespace GenEvA
} // namespace Gem

BOOST_SERIALIZATION_ASSUME_ABSTRACT(Gem::GenEvA::GAdaptorT<double>)

#endif
