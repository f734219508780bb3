// gradfit: partial-wave fit of pbar p -> omega pi0, omega -> pi0 gamma, with
// Migrad.
#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/GradfitRunConfig.hh"

int main(int argc, char* argv[]) {
  if (gradfitHelpRequested(argc, argv)) {
    LogInfo << gradfitHelpText() << endmsg;
    return 0;
  }
  const GradfitRunConfig config = settleGradfitRunConfig(argc, argv);
  (void)config;
  return 0;
}
