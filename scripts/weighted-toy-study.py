#!/usr/bin/env python3
"""Toy study of fits of background-subtracted data: sandwich against naive errors.

Each toy generates signal and MC at 600 MeV/c with its own seed, adds a
background (another angular distribution through the same detector) that
makes up --background of the events in the omega signal region, keeps the
signal region and the sidebands of the pi0 gamma mass and fits them with
gradfit with the sideband-subtraction weights (-dataweights).  The pull of a
parameter is (fit - truth) / error, once with the sandwich errors gradfit
reports and once with the naive inverse-Hessian errors beside them in the
JSON.  With right errors the pulls have width 1 and |pull| < 1 in 68 % of
the toys.  The spread of the fitted values over the toys is compared with
the mean sandwich error as well.

The truth has the generator's magnitudes at jmax 2 with relative phases away
from 0 and pi (there the reflection images of the truth meet and no error
from curvature applies).  Per coupling group the reflection image of the
truth closest to the fit is taken, as in pull-study.py.

    scripts/weighted-toy-study.py [--toys 100] [--jobs 4] [--background 0.3] [--ndata 4000]

Needs a build (scripts/build.sh); writes its work into build/weighted-toy-study.
"""
import argparse
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

from toystudy import reflection_images

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

TRUTH = {
    "J1P1C-1L0S1S": (0.80, 0.), "J1P1C-1L2S1S": (0.35, 2.0), "J1P-1C-1L1S1T0": (0.70, 0.),
    "J1P-1C-1L1S1T1": (0.60, 0.), "J2P-1C-1L1S1T1": (0.50, -1.4), "J2P-1C-1L3S1T1": (0.25, 2.1),
}


def wrapped(a):
    while a > math.pi:
        a -= 2 * math.pi
    while a <= -math.pi:
        a += 2 * math.pi
    return a


def run_toy(args, build, index):
    seed = args.first_seed + index
    work = os.path.join(build, "weighted-toy-study", "bkg%g-n%d" % (args.background, args.ndata), "toy%03d" % index)
    data = os.path.join(work, "Examples", "pbarpToOmegaPi", "data")
    if args.reuse and os.path.exists(os.path.join(work, "OmegaPi0Fit_jmax2_mom600.json")):
        return (json.load(open(os.path.join(work, "OmegaPi0Fit_jmax2_mom600.json"))),
                json.load(open(os.path.join(data, "truth510_0600.json"))))
    os.makedirs(data, exist_ok=True)
    os.makedirs(os.path.join(work, "Particle"), exist_ok=True)
    shutil.copy(os.path.join(here, "Particle", "pdt.table"), os.path.join(work, "Particle", "pdt.table"))
    env = dict(os.environ, CMAKE_SOURCE_DIR=work)
    gen = os.path.join(build, "Examples", "pbarpToOmegaPi", "genOmegaPiEvents")
    truth = []
    for name, (magnitude, phase) in TRUTH.items():
        truth += ["-c", "%s=%g,%g" % (name, magnitude, phase)]
    subprocess.run([gen, "-o", data, "-p", "600", "--jmax", "2", "--seed", str(seed), "--ndata", str(args.ndata),
                    "--nmc", str(args.nmc), "--background", str(args.background)] + truth,
                   check=True, stdout=subprocess.DEVNULL, env=env)
    # Without background: the unweighted fit of the signal alone, the
    # reference for what the fit itself does at this sample size.
    weights = ["-dataweights", os.path.join(data, "510_0600.weights")] if args.background > 0 else []
    gradfit = os.path.join(build, "Examples", "pbarpToOmegaPi", "gradfit")
    with open(os.path.join(work, "gradfit.log"), "w") as log:
        subprocess.run([gradfit, "-jmax", "2", "-pbarmom", "600", "-msg", "warning", "-gradient", "-threads", "1",
                        "-nstarts", str(args.nstarts), "-seed", str(seed)] + weights,
                       check=True, cwd=work, stdout=log, env=env)
    fit = json.load(open(os.path.join(work, "OmegaPi0Fit_jmax2_mom600.json")))
    truth = json.load(open(os.path.join(data, "truth510_0600.json")))
    return fit, truth


def deviations(fit, truth):
    """Per parameter: (fit - truth, sandwich error, naive error), on the closest reflection image."""
    truth_by_name = {c["name"]: c for c in truth["couplings"]}
    names = fit["best"]["parameters"]
    if "weights" in fit:
        naive = dict(zip(names, fit["weights"]["naiveErrors"]))
    else:  # unweighted: the inverse Hessian is the covariance
        naive = {}
        for c in fit["best"]["couplings"]:
            naive[c["name"] + "mag"] = c["magnitudeError"]
            naive[c["name"] + "phi"] = c["phaseError"]
    result = {}
    for members, images in reflection_images(fit, truth):
        best = None
        for phases in images:
            d = {}
            for c in members:
                t = truth_by_name[c["name"]]
                d[c["name"] + "mag"] = (c["magnitude"] - t["magnitude"], c["magnitudeError"], naive[c["name"] + "mag"])
                if not c["phaseFixed"]:
                    d[c["name"] + "phi"] = (wrapped(c["phase"] - phases[c["name"]]), c["phaseError"],
                                            naive[c["name"] + "phi"])
            worst = sum((x / s) ** 2 for x, s, _ in d.values() if s)
            if best is None or worst < best[0]:
                best = (worst, d)
        result.update(best[1])
    return result


def summary(pulls):
    """Median, robust width (half the central 68 % interval, which a few far-off fits cannot move), coverage."""
    ordered = sorted(pulls)
    w68 = (ordered[int(0.84 * (len(ordered) - 1))] - ordered[int(0.16 * (len(ordered) - 1))]) / 2
    coverage = sum(1 for p in pulls if abs(p) < 1) / len(pulls)
    return statistics.median(pulls), w68, coverage


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--toys", type=int, default=100)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--background", type=float, default=0.3)
    parser.add_argument("--ndata", type=int, default=4000)
    parser.add_argument("--nmc", type=int, default=40000)
    parser.add_argument("--nstarts", type=int, default=3)
    parser.add_argument("--first-seed", type=int, default=3600)
    parser.add_argument("--reuse", action="store_true", help="take the results of toys already fitted")
    parser.add_argument("--build", default=os.environ.get("PWA_BUILD_DIR", os.path.join(here, "build")))
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda i: run_toy(args, build, i), range(args.toys)))
    valid = [(f, t) for f, t in results
             if f["best"]["valid"] and ("weights" not in f or f["weights"]["covariance"] == "sandwich")]
    print("%d toys, %d valid with a sandwich covariance (only those enter)" % (len(results), len(valid)))
    w = valid[0][0].get("weights", {}) if valid else {}
    if w:
        print("first toy: %d events, weight sum %.1f, weight subtracted %.1f, sum of w^2 %.1f"
              % (w["dataEvents"], w["dataWeightSum"], w["weightSubtracted"], w["sumOfSquaredWeights"]))
    table = {}
    for fit, truth in valid:
        for name, d in deviations(fit, truth).items():
            table.setdefault(name, []).append(d)
    classes = {"magnitudes": [], "phases": []}
    print("%-22s %28s   %28s   %18s" % ("", "sandwich: median w68 cover", "naive: median w68 cover",
                                       "w68(fit) / median error"))
    for name, ds in table.items():
        # An error of null: a parameter left without an error in that toy
        # (an undetermined phase); it does not enter.
        sandwich = [x / s for x, s, _ in ds if s]
        naive = [x / n for x, _, n in ds if n]
        # Robust spread of the fitted values against the median error.
        xs = sorted(x for x, _, _ in ds)
        spread = (xs[int(0.84 * (len(xs) - 1))] - xs[int(0.16 * (len(xs) - 1))]) / 2
        mean_error = statistics.median([s for _, s, _ in ds if s] or [float("nan")])
        ms, ws, cs = summary(sandwich)
        mn, wn, cn = summary(naive)
        print("%-22s %9.3f %8.3f %8.3f   %9.3f %8.3f %8.3f   %8.3f (n %d)"
              % (name, ms, ws, cs, mn, wn, cn, spread / mean_error, len(sandwich)))
        classes["phases" if name.endswith("phi") else "magnitudes"].append((sandwich, naive))
    for cls, lists in classes.items():
        sandwich = [p for s, _ in lists for p in s]
        naive = [p for _, n in lists for p in n]
        if not sandwich:
            continue
        ms, ws, cs = summary(sandwich)
        mn, wn, cn = summary(naive)
        print("%-22s %9.3f %8.3f %8.3f   %9.3f %8.3f %8.3f   (%d pulls)" % (cls, ms, ws, cs, mn, wn, cn, len(sandwich)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
