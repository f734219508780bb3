/*
 * Turns the progress calls of an evolutionary run into a ROOT macro, a console report, a log line
 * and an optional CSV table. The macro is generated in three stages that must come in order: init
 * opens a block and declares its vectors, each processing call appends one value to them, and end
 * turns them into graphs and closes the block. The text is a complete macro only after the end
 * stage. Between reports the object remembers the epoch, the time and the evaluation count, from
 * which it derives restarts and the evaluation rate.
 */
#include "Examples/evoPbarpToOmegaPi/optimizationMonitor.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/evoPbarpToOmegaPi/GOmegaPiIndividual.hh"

#include <iomanip>
#include <iostream>
#include <sstream>

namespace Gem {
namespace GenEvA {

// Both streams are held by reference or pointer, not owned, so they must outlive the monitor. A
// null csv_ switches the CSV output off.
optimizationMonitor::optimizationMonitor(std::size_t nInfoIndividuals, std::ostream& summary)
    : nInfoIndividuals_(nInfoIndividuals), summary_(summary), csv_(nullptr), lastEvaluationCount_(0),
      evaluationCounter_(&GOmegaPiIndividual::evaluationCount), rateUnit_("evaluations/s") {}

optimizationMonitor::optimizationMonitor(std::size_t nInfoIndividuals, std::ostream& summary, std::ostream& csv)
    : nInfoIndividuals_(nInfoIndividuals), summary_(summary), csv_(&csv), lastEvaluationCount_(0),
      evaluationCounter_(&GOmegaPiIndividual::evaluationCount), rateUnit_("evaluations/s") {}

// Call this before INFOINIT: init takes its baseline count from the counter, and a counter swapped
// later would be subtracted from a baseline of the old one.
void optimizationMonitor::setEvaluationCounter(std::function<unsigned long long()> counter, const std::string& unit) {
  evaluationCounter_ = counter;
  rateUnit_ = unit;
}

void optimizationMonitor::informationFunction(const infoMode& im, GEvolutionaryAlgorithm* gbp) {
  // Only the processing stage uses gbp.
  switch (im) {
    case INFOINIT: init(); break;
    case INFOPROCESSING: processing(gbp); break;
    case INFOEND: end(); break;
    default: break;
  }
}

void optimizationMonitor::init() {
  summary_ << "{" << std::endl
           << "  gROOT->Reset();" << std::endl
           << "  gStyle->SetOptTitle(0);" << std::endl
           << "  TCanvas *cc = new TCanvas(\"cc\",\"cc\",0,0,800,1200);" << std::endl
           << "  cc->Divide(1," << nInfoIndividuals_ << ");" << std::endl
           << std::endl
           << "  std::vector<long> generation;" << std::endl
           << "  // The iterations at which the evolution restarted from fresh points." << std::endl
           << "  std::vector<long> restart;" << std::endl;
  for (std::size_t p = 0; p < nInfoIndividuals_; ++p)
    summary_ << "  std::vector<double> evaluation" << p << ";" << std::endl << std::endl;
  if (csv_) *csv_ << "iteration,bestFitness,epoch" << std::endl;
  // The baseline for the first report: its rate covers the time since this point, and an epoch
  // other than 0 counts as a restart.
  lastEpoch_ = 0;
  lastReportTime_ = std::chrono::steady_clock::now();
  lastEvaluationCount_ = evaluationCounter_();
}

void optimizationMonitor::processing(GEvolutionaryAlgorithm* gbp) {
  const boost::uint32_t generation = gbp->getIteration();
  const std::size_t epoch = gbp->getEpoch();
  if (epoch != lastEpoch_) {
    summary_ << "  restart.push_back(" << gbp->getEpochs().back().firstIteration << ");" << '\n';
    lastEpoch_ = epoch;
  }
  // One iteration number here and one value per position below keep the vectors equally long; the
  // loops written by end index them all up to generation.size().
  summary_ << "  generation.push_back(" << generation << ");" << '\n';
  for (std::size_t p = 0; p < nInfoIndividuals_; ++p) {
    boost::shared_ptr<GOmegaPiIndividual> individual = gbp->individual_cast<GOmegaPiIndividual>(p);
    bool isDirty = false;
    const double fitness = individual->getCurrentFitness(isDirty);
    if (p == 0) {
      OmegaPiData::fitParamVal fitParams;
      individual->getFitParams(fitParams);
      // Built in memory and written at once: one write per report, not one per line.
      std::ostringstream text;
      text << generation << ": logLh = " << fitness << "\n";
      individual->printFitParams(fitParams, text);
      std::cout << text.str();
      std::cout.flush();

      const auto now = std::chrono::steady_clock::now();
      const unsigned long long count = evaluationCounter_();
      // The rate is the count gained since the last report over the elapsed seconds: 1200
      // evaluations in 4 s give 300. A zero interval yields 0 instead of a division by zero.
      const double seconds = std::chrono::duration<double>(now - lastReportTime_).count();
      std::ostringstream line;
      line << "iteration " << generation << ": best fitness = " << std::setprecision(10) << fitness
           << std::setprecision(4) << ", " << (seconds > 0. ? double(count - lastEvaluationCount_) / seconds : 0.)
           << " " << rateUnit_;
      LogInfo << line.str() << endmsg;
      lastReportTime_ = now;
      lastEvaluationCount_ = count;
      // 17 significant digits let a double be read back exactly. The precision then returns to 6,
      // the stream default, because the setting would otherwise persist on the caller's stream.
      if (csv_)
        *csv_ << generation << "," << std::setprecision(17) << fitness << std::setprecision(6) << "," << epoch
              << '\n';
    }
    // Every digit: the approach to the minimum lies in the last ones.
    summary_ << "  evaluation" << p << ".push_back(" << std::setprecision(17) << fitness << std::setprecision(6)
             << ");";
    // The remark follows the closing semicolon, and the newline after it ends it, so the macro
    // line stays valid.
    if (isDirty) summary_ << " // dirty flag is set";
    summary_ << '\n';
  }
  summary_ << '\n';
}

void optimizationMonitor::end() {
  summary_ << "  // Transfer the vectors into arrays" << std::endl
           << "  double generation_arr[generation.size()];" << std::endl;
  for (std::size_t p = 0; p < nInfoIndividuals_; ++p) {
    summary_ << "  double evaluation" << p << "_arr[evaluation" << p << ".size()];" << std::endl
             << std::endl
             << "  for(std::size_t i=0; i<generation.size(); i++) {" << std::endl;
    // All graphs share the iteration array, so only the first loop fills it.
    if (p == 0) summary_ << "     generation_arr[i] = (double)generation[i];" << std::endl;
    summary_ << "     evaluation" << p << "_arr[i] = evaluation" << p << "[i];" << std::endl
             << "  }" << std::endl
             << std::endl
             << "  // Create a TGraph object" << std::endl
             << "  TGraph *evGraph" << p << " = new TGraph(evaluation" << p << ".size(), generation_arr, evaluation"
             << p << "_arr);" << std::endl
             << std::endl;
  }
  summary_ << "  // Do the actual drawing" << std::endl;
  for (std::size_t p = 0; p < nInfoIndividuals_; ++p) {
    // ROOT numbers the pads of a divided canvas from 1, so position 0 is drawn in pad 1.
    summary_ << "  cc->cd(" << p + 1 << ");" << std::endl
             << "  evGraph" << p << "->Draw(\"AP\");" << std::endl
             << "  evGraph" << p << "->GetXaxis()->SetTitle(\"iteration\");" << std::endl
             << "  evGraph" << p << "->GetYaxis()->SetTitle(\"-log_{10} likelihood of position " << p + 1
             << "\");" << std::endl;
    if (p == 0) {
      // The pad update must precede the lines: GetUymin and GetUymax give the drawn axis range
      // only once the pad has been painted.
      summary_ << "  // The restarts as dashed lines." << std::endl
               << "  gPad->Update();" << std::endl
               << "  for(std::size_t i=0; i<restart.size(); i++) {" << std::endl
               << "     TLine *line = new TLine(restart[i], gPad->GetUymin(), restart[i], gPad->GetUymax());" << std::endl
               << "     line->SetLineStyle(2);" << std::endl
               << "     line->Draw();" << std::endl
               << "  }" << std::endl;
    }
  }
  // The last brace closes the block that init opened.
  summary_ << "  cc->cd();" << std::endl << "}" << std::endl;
}

}  // namespace GenEvA
}  // namespace Gem
