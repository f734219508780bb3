#ifndef PARTICLE_PARITY_HH
#define PARTICLE_PARITY_HH

// A parity-like quantum number (P, C or G): +1, -1, 0, or -2 for undefined.
class Parity {
public:
  Parity() = default;
  // Values outside [-1, 1] are not parities: they become undefined (-2).
  explicit Parity(int v) : pvalue((v >= -1 && v <= 1) ? v : -2) {}

  int parity() const { return pvalue; }

private:
  int pvalue = -2;
};

#endif
