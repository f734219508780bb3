// Cost of the per-event kinematics: boosts, rotations, masses and the
// helicity-frame chain (two boosts into cm, two rotations each, one boost
// along z), each against the literal index loops.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "qft/tensor/Vector4.hh"

namespace {

// Momenta of mass 1, since E^2 = 1 + p^2. Each velocity component p/E is therefore below 1 in
// size, as a boost requires. The fixed seed gives every benchmark the same input, and the count of
// 1024 lets callers wrap around with & 1023.
std::vector<Vector4<float>> momenta() {
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> p(-2, 2);
  std::vector<Vector4<float>> vs;
  for (int i = 0; i < 1024; ++i) {
    const float px = p(gen), py = p(gen), pz = p(gen);
    vs.emplace_back(std::sqrt(1 + px * px + py * py + pz * pz), px, py, pz);
  }
  return vs;
}

void BM_BoostIntoRestFrame(benchmark::State& state) {
  const auto vs = momenta();
  const Vector4<float> v0(1.3f, 0.2f, -0.1f, 0.6f);
  size_t i = 0;
  for (auto _ : state) {
    // A fresh copy each round keeps repeated boosts from building up ever larger components.
    Vector4<float> v = v0;
    v.Boost(vs[i++ & 1023]);
    benchmark::DoNotOptimize(v);
  }
  state.counters["bytes/Vector4<float>"] = sizeof(Vector4<float>);
}
BENCHMARK(BM_BoostIntoRestFrame);

void BM_BoostIndexLoop(benchmark::State& state) {
  const auto vs = momenta();
  const Vector4<float> v0(1.3f, 0.2f, -0.1f, 0.6f);
  size_t i = 0;
  for (auto _ : state) {
    const Vector4<float>& p4 = vs[i++ & 1023];
    Vector4<float> v = v0;
    // The velocity is -p/E, which leads into the rest frame of p4. Building the matrix is part of
    // the measured time.
    v.TransformIndexLoop(Tensor<float>::BoostMatrix(-p4[1] / p4[0], -p4[2] / p4[0],
                                                    -p4[3] / p4[0]));
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_BoostIndexLoop);

void BM_RotateZ(benchmark::State& state) {
  Vector4<float> v(1.3f, 0.2f, -0.1f, 0.6f);
  for (auto _ : state) {
    // The vector is rotated on and on without a reset; rotations keep its length, so the values
    // stay bounded.
    v.RotateZ(0.1);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_RotateZ);

void BM_Mass(benchmark::State& state) {
  const auto vs = momenta();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(vs[i++ & 1023].Mass());
}
BENCHMARK(BM_Mass);

void BM_MassIndexLoop(benchmark::State& state) {
  const auto vs = momenta();
  size_t i = 0;
  for (auto _ : state) {
    const Vector4<float>& v = vs[i++ & 1023];
    benchmark::DoNotOptimize(std::sqrt(v.ContractIndexLoop(v, 1)[0]));
  }
}
BENCHMARK(BM_MassIndexLoop);

// The transformations helicityVec applies to one event.
void BM_HelicityChain(benchmark::State& state) {
  const auto vs = momenta();
  size_t i = 0;
  for (auto _ : state) {
    const Vector4<float>& a = vs[i & 1023];
    const Vector4<float>& b = vs[(i + 1) & 1023];
    const Vector4<float>& d = vs[(i + 2) & 1023];
    ++i;
    Vector4<float> cm = a + b;
    const Tensor<double> cmP4(cm);
    Vector4<float> mother = a;
    mother.Boost(cmP4);
    // Both angles are read before the first rotation, which would change Phi().
    const float phi = mother.Phi(), theta = mother.Theta();
    mother.RotateZ(-phi);
    mother.RotateY(-theta);
    Vector4<float> result = d;
    result.Boost(cmP4);
    result.RotateZ(-phi);
    result.RotateY(-theta);
    // After the two rotations mother points along z, so this last boost is the one along z.
    result.Boost(mother);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_HelicityChain);

}  // namespace

BENCHMARK_MAIN();
