// The progress monitor: the ROOT macro it writes for a population, read as
// text and compiled as C++ against stand-ins of the ROOT classes it uses,
// and the report lines on standard output.
#include "Examples/evoPbarpToOmegaPi/testing/EvoOmegaPiTestSupport.hh"
#include "Examples/evoPbarpToOmegaPi/GOmegaPiIndividual.hh"
#include "Examples/evoPbarpToOmegaPi/optimizationMonitor.hh"

#include "ErrLogger/ErrLogger.hh"
#include "ErrLogger/testing/LogCapture.hh"

#include "GEvolutionaryAlgorithm.hpp"
#include "GRandomFactory.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <sstream>

using namespace Gem::GenEvA;

namespace {

// Drives the monitor over small populations and checks the three things it produces: the macro,
// the CSV lines and standard output. Two tests call the information function by hand, in the order
// init, processing, end, so that the expected text can be worked out exactly; the other two
// register it with an algorithm and let optimize() make the calls. The fixture supplies the events
// and states that fill() builds individuals from, and each test passes its finished macro to
// expectValidCpp(), which hands it to a compiler.
class MonitorTest : public testing::Test {
protected:
  // The logger is a singleton, so the level set here outlives the test unless TearDown puts INFO
  // back. The seed is set before a test body creates its individuals.
  void SetUp() override {
    ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
    GRANDOMFACTORY->setSeed(5);
    events = omegapi_test::phaseSpaceEvents(20, 40, 1, 23);
    states = omegapi_test::omegaPiStates(1);
  }
  void TearDown() override { ErrLogger::instance()->setLevel(log4cpp::Priority::INFO); }

  // A population of n individuals; the last one is left dirty.
  void fill(GEvolutionaryAlgorithm& ea, size_t n) {
    // The test i + 1 < n, unlike i < n - 1, cannot wrap around for n = 0. With n = 2, position 0
    // is evaluated and position 1 keeps its dirty flag, which the first test relies on.
    for (size_t i = 0; i < n; ++i) {
      boost::shared_ptr<GOmegaPiIndividual> ind(new GOmegaPiIndividual(events, states));
      if (i + 1 < n) ind->fitness();
      ea.push_back(ind);
    }
  }

  // Handed to the constructor of every individual that fill() makes, so a population works on one
  // event sample and one list of couplings.
  boost::shared_ptr<const OmegaPiEventList> events;
  boost::shared_ptr<const pbarpToOmegaPi0States> states;
};

// Seventeen significant digits are enough to tell any two doubles apart, so a macro written with
// fewer digits fails the comparison. The dirty flag is an output argument that is not needed here.
std::string fitnessText(GEvolutionaryAlgorithm& ea, size_t p) {
  bool dirty;
  std::ostringstream os;
  os << std::setprecision(17) << ea.at(p)->getCurrentFitness(dirty);
  return os.str();
}

// Compiles the macro body inside a function, with declarations standing in
// for the few ROOT classes and globals it uses.  Skips when there is no
// compiler.
void expectValidCpp(const std::string& macro) {
  // The skip returns from this helper only: the calling test carries on with its remaining checks,
  // and a failure among them still counts.
  if (std::system("command -v g++ >/dev/null 2>&1") != 0) GTEST_SKIP() << "no g++";
  // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char folder[] = "/tmp/evofitMacroXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder, macroFile = dir + "/result.C", source = dir + "/check.cc";
  std::ofstream(macroFile) << macro;
  // The macro is an unnamed block, so including it right after the header of plotProgress() makes
  // it the body of that function. The include is found because both files lie in the same folder.
  // A new ROOT call in the macro needs its declaration added here.
  std::ofstream(source) << "#include <cstddef>\n#include <vector>\n"
                           "struct TROOT { void Reset(); }; extern TROOT* gROOT;\n"
                           "struct TStyle { void SetOptTitle(int); }; extern TStyle* gStyle;\n"
                           "struct TCanvas { TCanvas(const char*, const char*, int, int, int, int);\n"
                           "  void Divide(int, int); void cd(int = 0); };\n"
                           "struct TAxis { void SetTitle(const char*); };\n"
                           "struct TGraph { TGraph(int, const double*, const double*); void Draw(const char*);\n"
                           "  TAxis* GetXaxis(); TAxis* GetYaxis(); };\n"
                           "struct TVirtualPad { void Update(); double GetUymin(); double GetUymax(); };\n"
                           "extern TVirtualPad* gPad;\n"
                           "struct TLine { TLine(double, double, double, double); void SetLineStyle(int); void Draw(); };\n"
                           "void plotProgress()\n#include \"result.C\"\n";
  const std::string command = "g++ -std=c++17 -fsyntax-only -Werror=return-type " + source + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[512];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // The status is 0 only if the compiler accepted the source; a pipe that could not be opened
  // gives -1 and so fails the check too.
  const int status = pipe ? pclose(pipe) : -1;
  EXPECT_EQ(status, 0) << output;
  std::remove(macroFile.c_str());
  std::remove(source.c_str());
  // rmdir removes only an empty folder, so both files have to be deleted first.
  rmdir(folder);
}

// Covers a position that is dirty at the first report and evaluated by the second, so the macro
// must contain both forms of the push_back line.
TEST_F(MonitorTest, MacroOfTwoPositionsAndTwoReports) {
  GEvolutionaryAlgorithm ea;
  fill(ea, 2);
  std::ostringstream macro, csv;
  optimizationMonitor om(2, macro, csv);
  std::string out = capturedStdout([&] {
    om.informationFunction(INFOINIT, &ea);
    om.informationFunction(INFOPROCESSING, &ea);
    // Evaluating position 1 between the reports clears its dirty flag: its first entry is 0 with
    // the remark, its second the real fitness without it.
    ea.at(1)->fitness();
    om.informationFunction(INFOPROCESSING, &ea);
    om.informationFunction(static_cast<infoMode>(7), &ea);  // other modes do nothing
    om.informationFunction(INFOEND, &ea);
  });
  // Can be read after the run because nothing here mutates the individuals. No optimize() call
  // takes place either, so both reports carry iteration 0.
  const std::string f0 = fitnessText(ea, 0), f1 = fitnessText(ea, 1);
  std::ostringstream dirtyF1;
  dirtyF1 << 0.;  // the dirty individual's fitness before its first evaluation
  const std::string expected =
      "{\n"
      "  gROOT->Reset();\n"
      "  gStyle->SetOptTitle(0);\n"
      "  TCanvas *cc = new TCanvas(\"cc\",\"cc\",0,0,800,1200);\n"
      "  cc->Divide(1,2);\n"
      "\n"
      "  std::vector<long> generation;\n"
      "  // The iterations at which the evolution restarted from fresh points.\n"
      "  std::vector<long> restart;\n"
      "  std::vector<double> evaluation0;\n"
      "\n"
      "  std::vector<double> evaluation1;\n"
      "\n"
      "  generation.push_back(0);\n"
      "  evaluation0.push_back(" + f0 + ");\n"
      "  evaluation1.push_back(" + dirtyF1.str() + "); // dirty flag is set\n"
      "\n"
      "  generation.push_back(0);\n"
      "  evaluation0.push_back(" + f0 + ");\n"
      "  evaluation1.push_back(" + f1 + ");\n"
      "\n"
      "  // Transfer the vectors into arrays\n"
      "  double generation_arr[generation.size()];\n"
      "  double evaluation0_arr[evaluation0.size()];\n"
      "\n"
      "  for(std::size_t i=0; i<generation.size(); i++) {\n"
      "     generation_arr[i] = (double)generation[i];\n"
      "     evaluation0_arr[i] = evaluation0[i];\n"
      "  }\n"
      "\n"
      "  // Create a TGraph object\n"
      "  TGraph *evGraph0 = new TGraph(evaluation0.size(), generation_arr, evaluation0_arr);\n"
      "\n"
      "  double evaluation1_arr[evaluation1.size()];\n"
      "\n"
      "  for(std::size_t i=0; i<generation.size(); i++) {\n"
      "     evaluation1_arr[i] = evaluation1[i];\n"
      "  }\n"
      "\n"
      "  // Create a TGraph object\n"
      "  TGraph *evGraph1 = new TGraph(evaluation1.size(), generation_arr, evaluation1_arr);\n"
      "\n"
      "  // Do the actual drawing\n"
      "  cc->cd(1);\n"
      "  evGraph0->Draw(\"AP\");\n"
      "  evGraph0->GetXaxis()->SetTitle(\"iteration\");\n"
      "  evGraph0->GetYaxis()->SetTitle(\"-log_{10} likelihood of position 1\");\n"
      "  // The restarts as dashed lines.\n"
      "  gPad->Update();\n"
      "  for(std::size_t i=0; i<restart.size(); i++) {\n"
      "     TLine *line = new TLine(restart[i], gPad->GetUymin(), restart[i], gPad->GetUymax());\n"
      "     line->SetLineStyle(2);\n"
      "     line->Draw();\n"
      "  }\n"
      "  cc->cd(2);\n"
      "  evGraph1->Draw(\"AP\");\n"
      "  evGraph1->GetXaxis()->SetTitle(\"iteration\");\n"
      "  evGraph1->GetYaxis()->SetTitle(\"-log_{10} likelihood of position 2\");\n"
      "  cc->cd();\n"
      "}\n";
  // The comparison is character for character, so a change to the macro's layout or its comments
  // has to be repeated in the expected text.
  EXPECT_EQ(macro.str(), expected);
  expectValidCpp(macro.str());

  // Standard output: the best fitness and its parameters at each report.
  bool dirty;
  // Standard output uses the stream's default six digits, unlike the macro, so fitnessText() would
  // not match here.
  std::ostringstream shortF0;
  shortF0 << ea.at(0)->getCurrentFitness(dirty);
  EXPECT_NE(out.find("0: logLh = " + shortF0.str() + "\n***fit parameter singlet states*** \n"), std::string::npos)
      << out;
  const std::string csvText = csv.str();
  // The header has 27 characters and a newline, hence 28.
  EXPECT_EQ(csvText.substr(0, 28), "iteration,bestFitness,epoch\n");
  // One header and two reports make three lines; neither the unknown mode nor the end adds one.
  EXPECT_EQ(std::count(csvText.begin(), csvText.end(), '\n'), 3);
}

// The monitor follows fewer positions than the population holds: the second individual must leave
// no trace in the macro.
TEST_F(MonitorTest, OnePositionGivesOnePadAndOneCopyLoop) {
  GEvolutionaryAlgorithm ea;
  fill(ea, 2);
  std::ostringstream macro;
  // Without a CSV stream the same sequence of calls has to work and still give a complete macro.
  optimizationMonitor om(1, macro);
  capturedStdout([&] {
    om.informationFunction(INFOINIT, &ea);
    om.informationFunction(INFOPROCESSING, &ea);
    om.informationFunction(INFOEND, &ea);
  });
  const std::string text = macro.str();
  EXPECT_NE(text.find("  cc->Divide(1,1);\n"), std::string::npos);
  EXPECT_EQ(text.find("evaluation1"), std::string::npos);
  // The iterations are copied in the same loop as position 0, so that loop must be complete even
  // when no further position follows.
  EXPECT_NE(text.find("     generation_arr[i] = (double)generation[i];\n     evaluation0_arr[i] = evaluation0[i];\n"),
            std::string::npos);
  expectValidCpp(text);
}

TEST_F(MonitorTest, AMonitoredRunReportsEveryIteration) {
  GEvolutionaryAlgorithm ea;
  fill(ea, 2);
  ea.setPopulationSize(6, 2);
  ea.setMaxIteration(4);
  std::ostringstream macro, csv;
  // The bound function holds a copy of this shared pointer and so keeps the monitor alive. The
  // monitor only refers to the two streams, which must therefore outlive optimize().
  boost::shared_ptr<optimizationMonitor> om(new optimizationMonitor(2, macro, csv));
  ea.registerInfoFunction(
      std::bind(&optimizationMonitor::informationFunction, om, std::placeholders::_1, std::placeholders::_2));
  // The iteration line searched for below is an INFO message, which the level chosen in SetUp
  // would suppress.
  ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
  const std::string out = capturedStdout([&] { ea.optimize(0); });
  ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
  const std::string text = macro.str();
  const std::string csvText = csv.str();
  // The header line is not a report.
  const size_t reports = static_cast<size_t>(std::count(csvText.begin(), csvText.end(), '\n')) - 1;
  EXPECT_GE(reports, 3u);
  size_t pushes = 0;
  // Counts the iteration entries of the macro, which must agree with the CSV: both gain one for
  // each report.
  for (size_t p = text.find("generation.push_back("); p != std::string::npos; p = text.find("generation.push_back(", p + 1))
    ++pushes;
  EXPECT_EQ(pushes, reports);
  EXPECT_NE(out.find("INFO: iteration 1: best fitness = "), std::string::npos) << out;
  EXPECT_NE(out.find(" evaluations/s\n"), std::string::npos);
  expectValidCpp(text);
}

// A run with restarts marks each in the macro (at the first iteration of the
// new epoch) and numbers the epochs in the CSV file.
TEST_F(MonitorTest, RestartsAreMarked) {
  GEvolutionaryAlgorithm ea;
  fill(ea, 2);
  ea.setPopulationSize(6, 2);
  // Leaves ample room for four epochs that each stall after two generations, so the run is not cut
  // off before its last restart.
  ea.setMaxIteration(60);
  ea.setStallTest(2, 1e9);  // every epoch stalls after two generations
  ea.setMaxRestarts(3);
  std::ostringstream macro, csv;
  boost::shared_ptr<optimizationMonitor> om(new optimizationMonitor(2, macro, csv));
  ea.registerInfoFunction(
      std::bind(&optimizationMonitor::informationFunction, om, std::placeholders::_1, std::placeholders::_2));
  capturedStdout([&] { ea.optimize(0); });
  // Three restarts after the initial epoch make four. This has to be an assertion that stops the
  // test, since the loop below indexes the epochs up to 3.
  ASSERT_EQ(ea.getEpochs().size(), 4u);
  const std::string text = macro.str();
  // Starts at 1 because epoch 0 is the beginning of the run and not a restart.
  for (size_t e = 1; e < 4; ++e)
    EXPECT_NE(text.find("  restart.push_back(" + std::to_string(ea.getEpochs()[e].firstIteration) + ");\n"),
              std::string::npos)
        << text;
  // Epochs count from 0, so the last is 3. The newline ties the match to the final column of a
  // line.
  EXPECT_NE(csv.str().find("," + std::to_string(3) + "\n"), std::string::npos) << csv.str();
  expectValidCpp(text);
}

}  // namespace
