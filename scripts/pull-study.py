#!/usr/bin/env python3
"""Pull study of gradfit: fits of independently generated data sets.

Each job generates data and MC at one beam momentum with its own seed, fits
them with gradfit and compares the best minimum with the couplings the data
were drawn with.  The pull of a parameter is (fit - truth) / error; with
right errors the pulls of every parameter have mean 0 and width 1.  The
fit result of every start is its minimum continued without parameter limits
(magnitudes >= 0, phases in (-pi, pi] again), with the errors of a Hesse
there.

The intensity of each coupling group is unchanged under
c_k -> e_k c_k^* (e_k = (-1)^(L_k - J_k)); with the first phase of a group
at 0 that maps phi_k to -phi_k (e_k = e_first) or pi - phi_k.  Per group the
image of the truth closest to the fit is taken.

    scripts/pull-study.py [--fits 50] [--jobs 8] [--pbarmom 600] [--nstarts 20] [--separated-phases]

The generator's default truth has relative phases near 0 or pi, as the data
of this reaction do (no vector polarisation of the omega).  There the two
reflection images of the truth nearly coincide and the likelihood is far
from parabolic; --separated-phases draws the data from a truth with the same
magnitudes and relative phases well away from 0 and pi, where the errors
from the Hessian can be checked.

Needs a build (scripts/build.sh); writes its work into build/pull-study.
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


def wrapped(a):
    while a > math.pi:
        a -= 2 * math.pi
    while a <= -math.pi:
        a += 2 * math.pi
    return a


# The default truth at 600 MeV/c with relative phases away from 0 and pi.
SEPARATED_600 = {
    "J1P1C-1L0S1S": (0.80, 0.), "J1P1C-1L2S1S": (0.35, 2.0), "J3P1C-1L2S1S": (0.45, -1.2),
    "J3P1C-1L4S1S": (0.15, 1.0), "J1P-1C-1L1S1T0": (0.70, 0.), "J3P-1C-1L3S1T0": (0.30, 1.6),
    "J1P-1C-1L1S1T1": (0.60, 0.), "J2P-1C-1L1S1T1": (0.50, -1.4), "J2P-1C-1L3S1T1": (0.25, 2.1),
    "J3P-1C-1L3S1T1": (0.30, 0.9),
}


def run_job(args, build, index):
    seed = args.first_seed + index
    work = os.path.join(build, "pull-study-%s" % ("separated" if args.separated_phases else "default"),
                        "fit%03d" % index)
    data = os.path.join(work, "Examples", "pbarpToOmegaPi", "data")
    os.makedirs(data, exist_ok=True)
    os.makedirs(os.path.join(work, "Particle"), exist_ok=True)
    shutil.copy(os.path.join(here, "Particle", "pdt.table"), os.path.join(work, "Particle", "pdt.table"))
    gen = os.path.join(build, "Examples", "pbarpToOmegaPi", "genOmegaPiEvents")
    truth = []
    if args.separated_phases:
        for name, (magnitude, phase) in SEPARATED_600.items():
            truth += ["-c", "%s=%g,%g" % (name, magnitude, phase)]
    subprocess.run([gen, "-o", data, "-p", str(args.pbarmom), "--seed", str(seed)] + truth, check=True,
                   stdout=subprocess.DEVNULL, env=dict(os.environ, CMAKE_SOURCE_DIR=work))
    gradfit = os.path.join(build, "Examples", "pbarpToOmegaPi", "gradfit")
    with open(os.path.join(work, "gradfit.log"), "w") as log:
        subprocess.run([gradfit, "-jmax", "3", "-pbarmom", str(args.pbarmom), "-msg", "warning",
                        "-nstarts", str(args.nstarts), "-seed", str(seed)], check=True, cwd=work, stdout=log,
                       env=dict(os.environ, CMAKE_SOURCE_DIR=work))
    fit = json.load(open(os.path.join(work, "OmegaPi0Fit_jmax3_mom%d.json" % args.pbarmom)))
    truth = json.load(open(os.path.join(data, "truth510_%04d.json" % args.pbarmom)))
    return fit, truth


def pulls_of(fit, truth):
    truth_by_name = {c["name"]: c for c in truth["couplings"]}
    result = {}
    for members, images in reflection_images(fit, truth):
        best = None
        for phases in images:
            pulls = {}
            for c in members:
                t = truth_by_name[c["name"]]
                pulls[c["name"] + "mag"] = (c["magnitude"] - t["magnitude"]) / c["magnitudeError"]
                if not c["phaseFixed"]:
                    pulls[c["name"] + "phi"] = wrapped(c["phase"] - phases[c["name"]]) / c["phaseError"]
            worst = sum(p * p for p in pulls.values())
            if best is None or worst < best[0]:
                best = (worst, pulls)
        result.update(best[1])
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--fits", type=int, default=50)
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    parser.add_argument("--pbarmom", type=int, default=600, choices=(600, 1940))
    parser.add_argument("--nstarts", type=int, default=20)
    parser.add_argument("--separated-phases", action="store_true")
    parser.add_argument("--first-seed", type=int, default=1000)
    parser.add_argument("--build", default=os.environ.get("PWA_BUILD_DIR", os.path.join(here, "build")))
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda i: run_job(args, build, i), range(args.fits)))

    valid = [(f, t) for f, t in results if f["best"]["valid"]]
    print("%d fits, %d valid (only valid fits enter the pulls)" % (len(results), len(valid)))
    # Each start's result is its minimum continued without parameter limits.
    def result(s):
        return s.get("continuedFmin", s["fmin"]), s.get("continuedValid", s["valid"])

    found_twice = sum(1 for f, _ in valid
                      if sum(1 for s in f["starts"] if result(s)[1] and abs(result(s)[0] - f["best"]["fmin"]) < 1e-3) > 1)
    print("%d fits found their best minimum from more than one start" % found_twice)
    # Would the bounded fits alone have picked the start that is best after
    # continuing?  (A bounded minimum on a limit can rank a start wrongly.)
    same_pick = 0
    for f, _ in valid:
        bounded_best = min((s for s in f["starts"] if s["valid"]), key=lambda s: s["fmin"], default=None)
        if bounded_best is not None and abs(result(bounded_best)[0] - f["best"]["fmin"]) < 1e-3:
            same_pick += 1
    print("%d of %d fits: the best bounded start is also the best after continuing without limits"
          % (same_pick, len(valid)))
    lower = 0
    for f, _ in valid:
        bounded = [s["fmin"] for s in f["starts"] if s["valid"]]
        if bounded and f["best"]["fmin"] < min(bounded) - 1e-3:
            lower += 1
    print("%d of %d fits: the best continued minimum lies more than 1e-3 below the best bounded one"
          % (lower, len(valid)))
    table = {}
    for fit, truth in valid:
        for name, pull in pulls_of(fit, truth).items():
            table.setdefault(name, []).append(pull)
    # Mean and width, and their robust twins (median and half the central
    # 68 % interval), which one far-off fit cannot move.
    print("%-22s %8s %8s %8s %8s %6s" % ("parameter", "mean", "width", "median", "w68", "n"))
    for name, values in table.items():
        width = statistics.stdev(values) if len(values) > 1 else float("nan")
        ordered = sorted(values)
        w68 = (ordered[int(0.84 * (len(ordered) - 1))] - ordered[int(0.16 * (len(ordered) - 1))]) / 2
        print("%-22s %8.3f %8.3f %8.3f %8.3f %6d" % (name, statistics.mean(values), width, statistics.median(values),
                                                   w68, len(values)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
