#ifndef PWAUTILS_DATAUTILS_HH
#define PWAUTILS_DATAUTILS_HH

// Quantum-number records of the partial waves.  The state enumerations create
// them once; afterwards they are only shared as boost::shared_ptr<const T>
// and never changed.  Fields are public and read directly by the analysis.

#include <boost/shared_ptr.hpp>

#include <ostream>
#include <string>

#include "qft/relativistic-quantum-mechanics/Spin.hh"

// J^PC of a state.  P and C hold +1 or -1.
struct jpcRes {
  Spin J;
  int P;
  int C;

  jpcRes(Spin j, int p, int c);
  explicit jpcRes(boost::shared_ptr<const jpcRes> theJPC);

  // J, P and C equal (spins within 1e-8).  Derived records override this to
  // compare their J^PC part only, so any record equals the plain J^PC it has.
  virtual bool operator==(const jpcRes& compare) const;
  // Lexicographic over J, P, C.
  virtual bool operator<(const jpcRes& compare) const;
  // "J" J "P" P "C" C, e.g. J1P-1C-1
  virtual std::string name() const;
  // "J=1\tP=-1\tC=-1", no line end
  virtual void print(std::ostream& os) const;
  virtual ~jpcRes();
};

// J^PC with orbital angular momentum L and channel spin S.
struct JPCLS : public jpcRes {
  Spin L;
  Spin S;

  JPCLS(boost::shared_ptr<const jpcRes> theJPC, const Spin& theL, const Spin& theS);
  explicit JPCLS(boost::shared_ptr<const JPCLS> theJPCLS);

  using jpcRes::operator<;

  bool operator==(const jpcRes& compare) const override;
  // "J1P-1C-1L2S1"
  std::string name() const override;
  // jpcRes text, then "\tL=" L "\tS=" S, no line end
  void print(std::ostream& os) const override;
  ~JPCLS() override;

  // J, P, C, L and S equal.
  virtual bool operator==(const JPCLS& compare) const;
  // Lexicographic over J, P, C, L, S.
  virtual bool operator<(const JPCLS& compare) const;
};

// J^PC with spin S and its projection M on the beam axis.
struct JPCSM : public jpcRes {
  Spin S;
  Spin M;

  JPCSM(boost::shared_ptr<const jpcRes> theJPC, const Spin& theS, const Spin& theM);

  using jpcRes::operator<;

  bool operator==(const jpcRes& compare) const override;
  // "J1P-1C-1S1M-1"
  std::string name() const override;
  // jpcRes text, then "\tS=" S "\tM=" M and a line end
  void print(std::ostream& os) const override;
  ~JPCSM() override;

  // J, P, C, S and M equal.
  virtual bool operator==(const JPCSM& compare) const;
  // Lexicographic over J, P, C, S, M.
  virtual bool operator<(const JPCSM& compare) const;
};

// J^PC with L, S, the projection M and the Clebsch-Gordan coefficient
// <L 0; S M | J M> supplied by the creator of the record.
struct JPCLSM : public JPCLS {
  // Link to a J^PC record; no constructor sets it.
  boost::shared_ptr<const jpcRes> jpc;
  Spin M;
  double ClebschG;

  JPCLSM(boost::shared_ptr<const JPCLS> theJPCLS, Spin theM, double theClebschG);

  using JPCLS::operator==;
  using JPCLS::operator<;

  bool operator==(const jpcRes& compare) const override;
  // "J1P-1C-1L0S1M0"
  std::string name() const override;
  // JPCLS text, then "\tM=" M "\tClebschGordan=" coefficient and a line end
  void print(std::ostream& os) const override;
  ~JPCLSM() override;

  // J, P, C, L, S and M equal; ClebschG and jpc are not compared.
  virtual bool operator==(const JPCLSM& compare) const;
  // Lexicographic over J, P, C, L, S, M.
  virtual bool operator<(const JPCLSM& compare) const;
};

#endif
