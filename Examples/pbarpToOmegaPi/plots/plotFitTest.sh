#!/bin/sh
# The plots of a fit result, end to end: a small fit with the real programs,
# then scripts/plot-fit.sh and the checks of checkPlots.mjs.
#
#   plotFitTest.sh result   <work> <source> <programs>   the fit (gradfit)
#   plotFitTest.sh figures  <work> <source> <jsroot>     SVG and PNG figures
#   plotFitTest.sh page     <work> <source> <jsroot>     the page in Chromium
#   plotFitTest.sh hostile  <work> <source> <jsroot>     a page from a result whose texts carry HTML
#   plotFitTest.sh damaged  <work> <source> <jsroot>     damaged inputs are refused in one line
#   plotFitTest.sh progress <work> <source> <jsroot>     an evolutionary fit's progress
#   plotFitTest.sh renamed  <work> <source> <jsroot>     a result file with a histogram renamed: the page names it
#   plotFitTest.sh evofit-page <work> <source> <jsroot>  the page of an evofit result, with its progress figure
#   plotFitTest.sh clean    <work>
#
# Exit status 77 (skipped) when node, JSROOT or Chromium is missing.
set -eu
mode=$1
work=$2
result="$work/out/OmegaPi0Fit_jmax2_mom600.root"

needNode() {
  command -v node >/dev/null 2>&1 || { echo "SKIPPED: node is not installed"; exit 77; }
  [ -f "$1/node_modules/jsroot/package.json" ] || { echo "SKIPPED: jsroot is not installed (npm ci --prefix $1)"; exit 77; }
}
# The WebSocket client of Node 20 needs the flag; later versions have it anyway.
node_ws() {
  if node --experimental-websocket -e '' >/dev/null 2>&1; then node --experimental-websocket "$@"; else node "$@"; fi
}
plot() {
  PWA_JSROOT_DIR="$1" "$source/scripts/plot-fit.sh" "$2"
}

case "$mode" in
result)
  source=$3
  programs=$4
  rm -rf "$work"
  mkdir -p "$work/src/Particle" "$work/src/Examples/pbarpToOmegaPi/data" "$work/out"
  cp "$source/Particle/pdt.table" "$work/src/Particle/"
  CMAKE_SOURCE_DIR="$work/src" "$programs/genOmegaPiEvents" -o "$work/src/Examples/pbarpToOmegaPi/data" -p 600 --ndata 2000 --nmc 8000 --jmax 2 \
    --seed 7 >"$work/gen.log"
  cd "$work/out"
  CMAKE_SOURCE_DIR="$work/src" timeout 120 "$programs/gradfit" -jmax 2 -pbarmom 600 -nstarts 3 -seed 1 -profiles -minos >"$work/gradfit.log"
  [ -f "$result" ] && [ -f "${result%.root}.json" ] || { echo "gradfit wrote no result"; exit 1; }
  ;;
figures)
  source=$3
  needNode "$4"
  plot "$4" "$result"
  exec node "$source/Examples/pbarpToOmegaPi/plots/checkPlots.mjs" figures "$4" "$result"
  ;;
page)
  source=$3
  needNode "$4"
  browser=$(command -v chromium || command -v chromium-browser || command -v google-chrome || true)
  [ -n "$browser" ] || { echo "SKIPPED: chromium is not installed"; exit 77; }
  # Its own copy, so that it does not race the figures test.
  mkdir -p "$work/page"
  cp "$result" "${result%.root}.json" "$work/page/"
  plot "$4" "$work/page/$(basename "$result")"
  node_ws "$source/Examples/pbarpToOmegaPi/plots/checkPlots.mjs" page "$work/page/OmegaPi0Fit_jmax2_mom600.html" "$browser"
  ;;
hostile)
  source=$3
  needNode "$4"
  browser=$(command -v chromium || command -v chromium-browser || command -v google-chrome || true)
  [ -n "$browser" ] || { echo "SKIPPED: chromium is not installed"; exit 77; }
  # Every text and number of the result that the page shows carries markup.
  mkdir -p "$work/hostile"
  cp "$result" "$work/hostile/"
  node -e '
    const fs = require("fs");
    const [from, to] = process.argv.slice(1);
    const markup = "<img src=x onerror=\"window.injected=1\" data-injected><script>window.injected=2</script>";
    const j = JSON.parse(fs.readFileSync(from, "utf8"));
    for (const k of ["fitter", "pbarmom", "jmax", "nData", "nMc", "nStarts"]) j[k] = `${j[k]}${markup}`;
    for (const k of ["start", "nfcn"]) j.best[k] = `${j.best[k]}${markup}`;
    j.best.fmin = markup;
    j.best.couplings[0].name += markup;
    j.fitFractions.integrals += markup;
    j.fitFractions.waves[0].label += markup;
    fs.writeFileSync(to, JSON.stringify(j));
  ' "${result%.root}.json" "$work/hostile/$(basename "${result%.root}.json")"
  plot "$4" "$work/hostile/$(basename "$result")"
  node_ws "$source/Examples/pbarpToOmegaPi/plots/checkPlots.mjs" hostile-page "$work/hostile/OmegaPi0Fit_jmax2_mom600.html" "$browser"
  ;;
damaged)
  source=$3
  needNode "$4"
  # Each damaged input: plot-fit.sh exits 1 with one line that names the
  # file and what is wrong with it.
  d="$work/damaged"
  rm -rf "$d"
  mkdir -p "$d"
  refused() {  # <what is wrong> <file> <plot-fit.sh arguments>
    if PWA_JSROOT_DIR="$4" "$source/scripts/plot-fit.sh" $3 >"$d/out" 2>"$d/err"; then
      echo "FAIL: $2 was accepted"; exit 1
    fi
    lines=$(wc -l <"$d/err")
    grep -q "^plot-fit: $2.*$1" "$d/err" && [ "$lines" -eq 1 ] ||
      { echo "FAIL: for $2 expected one line naming it and "$1", got:"; cat "$d/err"; exit 1; }
  }
  head -c 3000 "$result" >"$d/truncated.root"
  refused "truncated ROOT file" "$d/truncated.root" "$d/truncated.root" "$4"
  head -c 3000 /dev/urandom >"$d/random.root"
  refused "not a ROOT file" "$d/random.root" "$d/random.root" "$4"
  # A block of the file overwritten: its compressed histograms do not unpack.
  cp "$result" "$d/overwritten.root"
  size=$(wc -c <"$result")
  head -c $((size / 3)) /dev/zero | dd of="$d/overwritten.root" bs=1 seek=$((size / 2)) conv=notrunc status=none
  refused "cannot read the histogram" "$d/overwritten.root" "$d/overwritten.root" "$4"
  cp "$result" "$d/badjson.root"
  head -c 500 "${result%.root}.json" >"$d/badjson.json"
  refused "not a valid JSON file" "$d/badjson.json" "$d/badjson.root" "$4"
  cp "$result" "$d/array.root"
  echo '[1, 2]' >"$d/array.json"
  refused "holds no JSON object" "$d/array.json" "$d/array.root" "$4"
  # A device or a FIFO in the JSON's place: refused at once, nothing read.
  cp "$result" "$d/zero.root"
  ln -s /dev/zero "$d/zero.json"
  refused "not a regular file" "$d/zero.json" "$d/zero.root" "$4"
  cp "$result" "$d/fifo.root"
  mkfifo "$d/fifo.json"
  refused "not a regular file" "$d/fifo.json" "$d/fifo.root" "$4"
  cp "$result" "$d/huge.root"
  truncate -s 65M "$d/huge.json"
  refused "more than the 67108864 bytes" "$d/huge.json" "$d/huge.root" "$4"
  truncate -s 1025M "$d/sparse.root"  # a hole: no disk, no time
  refused "more than the 1073741824 bytes" "$d/sparse.root" "$d/sparse.root" "$4"
  rm -f "$d/sparse.root" "$d/huge.json"
  head -c 2000 /dev/urandom >"$d/random.csv"
  refused "" "$d/random.csv" "--progress $d/random.csv" "$4"
  printf 'iteration,bestFitness\n0,-5.5\n1,abc\n2,-6\n' >"$d/word.csv"
  refused "line 3: bestFitness is not a finite number" "$d/word.csv" "--progress $d/word.csv" "$4"
  printf 'iteration,bestFitness\n0,-5.5\n1\n' >"$d/short.csv"
  refused "line 3: 1 cells, the header has 2" "$d/short.csv" "--progress $d/short.csv" "$4"
  printf 'iteration,bestFitness\n0,-5.5\n1,nan\n' >"$d/nan.csv"
  refused "line 3: bestFitness is not a finite number" "$d/nan.csv" "--progress $d/nan.csv" "$4"
  [ ! -e "$d/word_progress.svg" ] && [ ! -e "$d/truncated.html" ] || { echo "FAIL: a refused input was drawn"; exit 1; }
  echo OK
  ;;
progress)
  source=$3
  needNode "$4"
  mkdir -p "$work/progress"
  csv="$work/progress/result.csv"
  # Two epochs: a restart at iteration 20.
  {
    echo "iteration,bestFitness,epoch"
    i=0
    while [ $i -lt 40 ]; do echo "$i,$(awk "BEGIN { print -500 - 40 * (1 - exp(-($i % 20) / 4.)) }"),$((i / 20))"; i=$((i + 1)); done
  } >"$csv"
  PWA_JSROOT_DIR="$4" "$source/scripts/plot-fit.sh" --progress "$csv"
  node "$source/Examples/pbarpToOmegaPi/plots/checkPlots.mjs" progress "$work/progress/result_progress.svg" 40 1
  # The file of an older run, without the epoch column, is drawn too.
  cut -d, -f1,2 "$csv" >"$work/progress/old.csv"
  PWA_JSROOT_DIR="$4" "$source/scripts/plot-fit.sh" --progress "$work/progress/old.csv"
  node "$source/Examples/pbarpToOmegaPi/plots/checkPlots.mjs" progress "$work/progress/old_progress.svg" 40 0
  # A file without the columns, and a missing file, are refused.
  echo "generation,fitness" >"$work/progress/bad.csv"
  echo "1,2" >>"$work/progress/bad.csv"
  if PWA_JSROOT_DIR="$4" "$source/scripts/plot-fit.sh" --progress "$work/progress/bad.csv" 2>/dev/null; then
    echo "a CSV without iteration,bestFitness was accepted"; exit 1
  fi
  if PWA_JSROOT_DIR="$4" "$source/scripts/plot-fit.sh" "$work/progress/none.root" 2>/dev/null; then
    echo "a missing result file was accepted"; exit 1
  fi
  ;;
renamed)
  source=$3
  needNode "$4"
  browser=$(command -v chromium || command -v chromium-browser || command -v google-chrome || true)
  [ -n "$browser" ] || { echo "SKIPPED: chromium is not installed"; exit 77; }
  # The key of the accepted fit of the decay angle renamed (same length):
  # its figure cannot be drawn, and the page and the log say which is missing.
  mkdir -p "$work/renamed"
  node -e '
    const fs = require("fs");
    const [from, to] = process.argv.slice(1);
    const b = fs.readFileSync(from);
    const name = Buffer.from("_cosPi0FromOmegaFittedHeli"), renamed = Buffer.from("_cosPi0FromOmegaFittedHelX");
    let n = 0;
    for (let at = b.indexOf(name); at >= 0; at = b.indexOf(name, at + 1)) { renamed.copy(b, at); ++n; }
    if (!n) { console.log("the histogram name is not in the file"); process.exit(1); }
    fs.writeFileSync(to, b);
  ' "$result" "$work/renamed/$(basename "$result")"
  cp "${result%.root}.json" "$work/renamed/"
  PWA_JSROOT_DIR="$4" "$source/scripts/plot-fit.sh" "$work/renamed/$(basename "$result")" >"$work/renamed/out" 2>"$work/renamed/err"
  grep -q "has no _cosPi0FromOmegaFittedHeli" "$work/renamed/err" || { echo "FAIL: no warning naming the missing histogram:"; cat "$work/renamed/err"; exit 1; }
  [ ! -e "$work/renamed/OmegaPi0Fit_jmax2_mom600_cosPi0.svg" ] || { echo "FAIL: the figure was drawn"; exit 1; }
  node_ws "$source/Examples/pbarpToOmegaPi/plots/checkPlots.mjs" renamed-page "$work/renamed/OmegaPi0Fit_jmax2_mom600.html" "$browser"
  ;;
evofit-page)
  source=$3
  needNode "$4"
  browser=$(command -v chromium || command -v chromium-browser || command -v google-chrome || true)
  [ -n "$browser" ] || { echo "SKIPPED: chromium is not installed"; exit 77; }
  # The result as evofit writes it (its evolution, starts from parents,
  # no MINOS or profiles) and its result.csv beside it.
  mkdir -p "$work/evofit"
  cp "$result" "$work/evofit/"
  node -e '
    const fs = require("fs");
    const [from, to, csv] = process.argv.slice(1);
    const j = JSON.parse(fs.readFileSync(from, "utf8"));
    j.fitter = "evofit";
    delete j.best.minos; delete j.parameterProfiles; delete j.contours; delete j.fitFractions.profiles;
    j.starts.forEach((s, i) => { s.from = `parent ${i + 1}`; });
    j.best.from = j.starts[j.best.start - 1].from;
    const evolutionBest = j.best.fmin + 3;
    j.evolution = { iterations: 40, evaluations: 4000, fmin: evolutionBest, values: [], converged: true, stalled: true,
                    stallGenerations: 20, stallTolerance: 0.01, maxRestarts: 1, nicheRadius: 0.2, epochsAtBest: 1,
                    epochs: [{ firstIteration: 0, lastIteration: 19, fmin: evolutionBest + 1, stalled: true },
                             { firstIteration: 20, lastIteration: 39, fmin: evolutionBest, stalled: true }] };
    fs.writeFileSync(to, JSON.stringify(j));
    const rows = ["iteration,bestFitness,epoch"];
    for (let i = 0; i < 40; ++i) rows.push(`${i},${evolutionBest + (i < 20 ? 1 : 0) + 40 * Math.exp(-(i % 20) / 4)},${i < 20 ? 0 : 1}`);
    rows[40] = `39,${evolutionBest},1`;
    fs.writeFileSync(csv, rows.join("\n") + "\n");
  ' "${result%.root}.json" "$work/evofit/$(basename "${result%.root}.json")" "$work/evofit/result.csv"
  plot "$4" "$work/evofit/$(basename "$result")"
  node_ws "$source/Examples/pbarpToOmegaPi/plots/checkPlots.mjs" evofit-page "$work/evofit/OmegaPi0Fit_jmax2_mom600.html" "$browser"
  ;;
clean)
  rm -rf "$work"
  ;;
*)
  echo "unknown mode $mode"; exit 2
  ;;
esac
