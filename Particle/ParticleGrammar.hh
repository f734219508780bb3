#ifndef PARTICLE_PARTICLEGRAMMAR_HH
#define PARTICLE_PARTICLEGRAMMAR_HH

// Grammar of one line of the particle table:
//
//   type name texName 3q 2J P C G I I3 S charm mass [(m+ m-)] width [(w+ w-)]
//   lineShape remark...
//
// or a comment line whose first non-blank character is "*" or "#".

#include "ErrLogger/ErrLogger.hh"
#include "Particle/ParticleData.hh"

#include <boost/phoenix/core.hpp>
#include <boost/phoenix/operator.hpp>
#include <boost/phoenix/stl/container.hpp>
#include <boost/spirit/include/qi.hpp>
#include <boost/spirit/include/qi_copy.hpp>

#include <cmath>
#include <string>

namespace particleGrammar {

namespace qi = boost::spirit::qi;

// Keyword tables, filled once at program start and only read afterwards.
// At a keyword position the longest matching keyword is taken.
struct types_ : qi::symbols<char, ParticleType> {
  types_();
};
struct functions_ : qi::symbols<char, DynFunctionType> {
  functions_();
};
extern types_ types;
extern functions_ functions;

// Reals: sign, digits with an optional point (.5 and 5. included), optional
// exponent.  No "nan" or "inf": a particle table has no use for them.
struct FiniteRealPolicies : qi::real_policies<double> {
  template <typename It, typename Attribute>
  static bool parse_nan(It&, It const&, Attribute&) { return false; }
  template <typename It, typename Attribute>
  static bool parse_inf(It&, It const&, Attribute&) { return false; }
};

// The blank characters that separate fields: space, \t, \n, \v, \f, \r.
inline auto blankChars() { return qi::copy(qi::standard::char_(" \t\n\v\f\r")); }

// At most this many characters of a rejected line are echoed: a table that
// is not a table (a binary or sparse file) must not flood the log.
constexpr std::size_t maxEchoedChars = 200;

// The text of a rejected remainder for the log: itself, or its first
// maxEchoedChars characters and the count of the others.
template <class Iterator>
std::string echoedRemainder(Iterator first, Iterator last) {
  std::string text;
  std::size_t rest = 0;
  for (; first != last; ++first) {
    if (text.size() < maxEchoedChars)
      text += *first;
    else
      ++rest;
  }
  if (rest > 0) text += " ... (" + std::to_string(rest) + " more characters)";
  return text;
}

// Parses one line (without its newline) into pData.  True for a complete
// particle line; false for a comment (silently) and for any other line, which
// writes the ERROR "failed parsing at: " followed by the unparsed remainder
// (its first maxEchoedChars characters).  pData may hold partial values after
// a false return.
template <class Iterator>
bool parse_particle(Iterator first, Iterator last, ParticleData& pData) {
  namespace phx = boost::phoenix;
  using qi::_1;
  const qi::real_parser<double, FiniteRealPolicies> real;
  const auto blank = blankChars();

  // Part one: a comment, or the type, the two names and the five integers
  // 3q, 2J, P, C, G (the parities are checked but not stored).
  bool wasComment = false;
  auto comment = qi::copy((qi::lit('*') | qi::lit('#'))[phx::ref(wasComment) = true] >> qi::omit[qi::no_skip[*qi::char_]]);
  auto head = qi::copy(types[phx::ref(pData.type) = _1] >>
              qi::lexeme[+qi::standard::char_('!', 'z')[phx::push_back(phx::ref(pData.name), _1)]] >>
              qi::lexeme[+qi::standard::char_('!', '}')[phx::push_back(phx::ref(pData.texName), _1)]] >>
              qi::int_[phx::ref(pData.charge) = _1] >> qi::int_[phx::ref(pData.twoJ) = _1] >>
              qi::omit[qi::int_] >> qi::omit[qi::int_] >> qi::omit[qi::int_]);

  Iterator partStart = first;
  const bool headOk = qi::phrase_parse(first, last, comment | head, blank);
  if (wasComment) return false;
  if (!headOk) {
    // Report the line without its leading blanks.
    qi::parse(partStart, last, *blank);
    LogError << "failed parsing at: " << echoedRemainder(partStart, last) << endmsg;
    return false;
  }

  // Part two: I, I3, S, charm, mass with optional errors, width with optional
  // errors, line shape and a remark of at least one non-blank character.
  double massMean = 0., massPlus = 0., massMinus = 0.;
  double widthMean = 0., widthPlus = 0., widthMinus = 0.;
  auto tail = qi::copy(qi::int_[phx::ref(pData.iso) = _1] >> qi::int_[phx::ref(pData.isoThree) = _1] >>
              qi::int_[phx::ref(pData.strange) = _1] >> qi::int_[phx::ref(pData.charm) = _1] >>
              real[phx::ref(massMean) = _1] >>
              -(qi::lit('(') >> real[phx::ref(massPlus) = _1] >> real[phx::ref(massMinus) = _1] >> qi::lit(')')) >>
              real[phx::ref(widthMean) = _1] >>
              -(qi::lit('(') >> real[phx::ref(widthPlus) = _1] >> real[phx::ref(widthMinus) = _1] >> qi::lit(')')) >>
              functions[phx::ref(pData.dynamicFunction) = _1] >>
              qi::omit[qi::lexeme[(qi::standard::char_ - blank) >> *qi::standard::char_]]);

  partStart = first;
  const bool tailOk = qi::phrase_parse(first, last, tail, blank);
  if (!tailOk || first != last) {
    LogError << "failed parsing at: " << echoedRemainder(partStart, last) << endmsg;
    return false;
  }

  pData.mass.mean(massMean);
  pData.mass.plusErr(massPlus);
  pData.mass.minusErr(std::fabs(massMinus));
  pData.width.mean(widthMean);
  pData.width.plusErr(widthPlus);
  pData.width.minusErr(std::fabs(widthMinus));
  return true;
}

}  // namespace particleGrammar

#endif
