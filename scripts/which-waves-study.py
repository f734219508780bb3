#!/usr/bin/env python3
"""Which-waves study: gradfit -select, -scanjmax and -significance on toys of
a sparse truth.

Each toy generates data and MC at 600 MeV/c from a sparse truth at jmax 4
(5 of the 12 couplings non-zero, two of them small) with its own seed, and
runs
  gradfit -jmax 4 -select       the chosen set against the true set, and the
                                pulls of the refitted coupling fractions;
  gradfit -scanjmax 1..5        the jmax each criterion prefers (truth: 4);
  gradfit -significance 3--     (a wave absent in the truth) with toys: the
                                toy and the asymptotic p-values under the null,
                                which should be uniform.

    scripts/which-waves-study.py [--toys 50] [--jobs 4] [--threads 3] [--ndata 10000]
                                 [--significance-toys 200 --lrtoys 50]

Needs a build (scripts/build.sh) and python3-numpy, -scipy and -matplotlib;
writes its work, a JSON summary and figures into build/which-waves-study.
"""
import argparse
import json
import math
import os
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from scipy import stats

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The sparse truth at jmax 4 (magnitude, phase before the generator's
# normalisation); every other coupling is 0.
SPARSE = {
    "J1P1C-1L0S1S": (0.80, 0.), "J3P1C-1L2S1S": (0.45, 0.25), "J1P-1C-1L1S1T0": (0.70, 0.),
    "J2P-1C-1L1S1T1": (0.50, 0.), "J4P-1C-1L3S1T1": (0.30, 0.05),
}
ALL = ["J1P1C-1L0S1S", "J1P1C-1L2S1S", "J3P1C-1L2S1S", "J3P1C-1L4S1S", "J1P-1C-1L1S1T0", "J3P-1C-1L3S1T0",
       "J1P-1C-1L1S1T1", "J2P-1C-1L1S1T1", "J2P-1C-1L3S1T1", "J3P-1C-1L3S1T1", "J4P-1C-1L3S1T1",
       "J4P-1C-1L5S1T1"]


def tree_for(build, kind, index, seed, ndata, nmc):
    work = os.path.join(build, "which-waves-study", kind, "toy%03d" % index)
    data = os.path.join(work, "Examples", "pbarpToOmegaPi", "data")
    os.makedirs(data, exist_ok=True)
    os.makedirs(os.path.join(work, "Particle"), exist_ok=True)
    shutil.copy(os.path.join(here, "Particle", "pdt.table"), os.path.join(work, "Particle", "pdt.table"))
    truth = []
    for name in ALL:
        magnitude, phase = SPARSE.get(name, (0., 0.))
        truth += ["-c", "%s=%g,%g" % (name, magnitude, phase)]
    gen = os.path.join(build, "Examples", "pbarpToOmegaPi", "genOmegaPiEvents")
    subprocess.run([gen, "-o", data, "-p", "600", "--jmax", "4", "--seed", str(seed), "--ndata", str(ndata),
                    "--nmc", str(nmc)] + truth, check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, CMAKE_SOURCE_DIR=work))
    return work


def gradfit(build, work, folder, args, threads):
    run = os.path.join(work, folder)
    os.makedirs(run, exist_ok=True)
    exe = os.path.join(build, "Examples", "pbarpToOmegaPi", "gradfit")
    with open(os.path.join(run, "gradfit.log"), "w") as log:
        subprocess.run([exe, "-pbarmom", "600", "-msg", "warning", "-gradient", "-threads", str(threads)] + args,
                       check=True, cwd=run, stdout=log, stderr=subprocess.STDOUT,
                       env=dict(os.environ, CMAKE_SOURCE_DIR=work))
    jmax = args[args.index("-jmax") + 1] if "-jmax" in args else args[args.index("-scanjmax") + 1].split("..")[1]
    with open(os.path.join(run, "OmegaPi0Fit_jmax%s_mom600.json" % jmax)) as f:
        return json.load(f)


def true_fractions(work):
    """The coupling fractions of the truth file, through the module's analytic integrals."""
    sys.path.insert(0, os.path.join(args.build, "Examples", "pbarpToOmegaPi", "python"))
    import omegapi
    truth = json.load(open(os.path.join(work, "Examples", "pbarpToOmegaPi", "data", "truth510_0600.json")))
    a = omegapi.Analysis(work, jmax=4, pbarmom=600, threads=1)
    magnitudes = {c["name"]: c["magnitude"] for c in truth["couplings"]}
    x = [magnitudes.get(p.coupling, 0.) if p.kind == "magnitude" else 0. for p in a.parameters]
    f = a.fit_fractions(x)
    return {c["name"]: c["fraction"] for c in f["couplings"]}


def selection_toy(index):
    seed = args.first_seed + index
    work = tree_for(args.build, "select", index, seed, args.ndata, args.nmc)
    sel = gradfit(args.build, work, "select", ["-jmax", "4", "-select", "-nstarts", "10", "-seed", str(seed)],
                  args.threads)
    scan = gradfit(args.build, work, "scan", ["-scanjmax", "1..5", "-nstarts", "5", "-seed", str(seed)],
                   args.threads)
    fitted = sel["waveSet"]["fitted"] if "waveSet" in sel else ALL
    fractions = {c["name"]: (c["fraction"], c["error"]) for c in sel["fitFractions"]["couplings"]}
    return {"seed": seed, "fitted": fitted, "fractions": fractions, "truthFractions": true_fractions(work),
            "selectSeconds": sel["whichWaves"]["selection"]["seconds"],
            "preferred": scan["whichWaves"]["jmaxScan"]["preferred"],
            "scanSeconds": scan["whichWaves"]["jmaxScan"]["seconds"]}


def significance_toy(index):
    seed = args.first_seed + 10000 + index
    work = tree_for(args.build, "significance", index, seed, args.ndata, args.nmc)
    r = gradfit(args.build, work, "significance",
                ["-jmax", "4", "-significance", "3--", "-lrtoys", str(args.lrtoys), "-nstarts", "3", "-seed",
                 str(seed)], args.threads)
    c = r["whichWaves"]["significance"]["comparison"]
    shutil.rmtree(os.path.join(work, "Examples"), ignore_errors=True)
    return {"seed": seed, "t": c["statistic"], "toy": c["toyPValue"], "mixture": c["mixturePValue"],
            "wilks": c["wilksPValue"], "seconds": r["whichWaves"]["significance"]["seconds"]}


def half_width(x):
    x = np.sort(np.asarray(x))
    return 0.5 * (np.quantile(x, 0.84) - np.quantile(x, 0.16)) if len(x) else float("nan")


def main():
    out = os.path.join(args.build, "which-waves-study")
    os.makedirs(out, exist_ok=True)
    summary = {"truth": SPARSE, "ndata": args.ndata, "nmc": args.nmc}
    if args.toys:
        with ThreadPoolExecutor(args.jobs) as pool:
            toys = list(pool.map(selection_toy, range(args.toys)))
        true_set = set(SPARSE)
        exact = sum(set(t["fitted"]) == true_set for t in toys)
        absent_cases = len(toys) * (len(ALL) - len(true_set))
        absent_in = sum(len(set(t["fitted"]) - true_set) for t in toys)
        missed = {n: sum(n not in t["fitted"] for t in toys) for n in SPARSE}
        pulls = {n: [] for n in SPARSE}
        for t in toys:
            for n in SPARSE:
                if n in t["fractions"] and t["fractions"][n][1]:
                    pulls[n].append((t["fractions"][n][0] - t["truthFractions"][n]) / t["fractions"][n][1])
        allpulls = [p for v in pulls.values() for p in v]
        picks = {k: sum(t["preferred"].get(k) == 4 for t in toys) for k in ("aic", "bic", "lrMixture", "lrWilks")}
        summary["selection"] = {
            "toys": len(toys), "exactRate": exact / len(toys), "absentIncludedRate": absent_in / absent_cases,
            "missed": missed, "pullMean": float(np.mean(allpulls)) if allpulls else None,
            "pullStd": float(np.std(allpulls)) if allpulls else None, "pullHalfWidth68": float(half_width(allpulls)),
            "pullsPerCoupling": {n: {"n": len(v), "mean": float(np.mean(v)) if v else None,
                                     "std": float(np.std(v)) if v else None} for n, v in pulls.items()},
            "scanPicksTrueJmax": {k: v / len(toys) for k, v in picks.items()},
            "selectSeconds": [t["selectSeconds"] for t in toys], "scanSeconds": [t["scanSeconds"] for t in toys]}
        summary["selectionToys"] = toys
    if args.significance_toys:
        with ThreadPoolExecutor(args.jobs) as pool:
            sig = list(pool.map(significance_toy, range(args.significance_toys)))
        summary["significance"] = {
            "toys": len(sig), "lrtoys": args.lrtoys,
            "ksToy": float(stats.kstest([s["toy"] for s in sig], "uniform").pvalue),
            "ksMixture": float(stats.kstest([s["mixture"] for s in sig], "uniform").pvalue),
            "ksWilks": float(stats.kstest([s["wilks"] for s in sig], "uniform").pvalue),
            "seconds": [s["seconds"] for s in sig], "values": sig}
    with open(os.path.join(out, "summary.json"), "w") as f:
        json.dump(summary, f, indent=1)
    figures(out, summary)
    print(json.dumps({k: v for k, v in summary.items() if k not in ("selectionToys",)}, indent=1, default=str)[:6000])


def figures(out, summary):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    if "selection" in summary:
        pulls = [(t["fractions"][n][0] - t["truthFractions"][n]) / t["fractions"][n][1]
                 for t in summary["selectionToys"] for n in SPARSE if n in t["fractions"] and t["fractions"][n][1]]
        fig, ax = plt.subplots(figsize=(6, 4))
        ax.hist(pulls, bins=25, range=(-5, 5), density=True, histtype="step", label="refitted coupling fractions")
        xs = np.linspace(-5, 5, 200)
        ax.plot(xs, stats.norm.pdf(xs), "--", label="N(0, 1)")
        ax.set_xlabel("(fraction - true) / error")
        ax.legend()
        fig.tight_layout()
        fig.savefig(os.path.join(out, "fraction-pulls.png"), dpi=110)
    if "significance" in summary:
        fig, ax = plt.subplots(figsize=(6, 4))
        for key, label in (("toy", "toys"), ("mixture", "boundary mixture"), ("wilks", "Wilks")):
            ax.hist([s[key] for s in summary["significance"]["values"]], bins=10, range=(0, 1), histtype="step",
                    label=label)
        ax.set_xlabel("p-value of 3-- under the null")
        ax.legend()
        fig.tight_layout()
        fig.savefig(os.path.join(out, "null-p-values.png"), dpi=110)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--toys", type=int, default=50)
    parser.add_argument("--significance-toys", type=int, default=0)
    parser.add_argument("--lrtoys", type=int, default=50)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--threads", type=int, default=3)
    parser.add_argument("--ndata", type=int, default=10000)
    parser.add_argument("--nmc", type=int, default=100000)
    parser.add_argument("--first-seed", type=int, default=1)
    parser.add_argument("--build", default=os.path.join(here, "build"))
    args = parser.parse_args()
    main()
