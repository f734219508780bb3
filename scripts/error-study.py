#!/usr/bin/env python3
"""Coverage of gradfit's errors on toy samples, and their agreement with an
independent finite-difference Hessian.

Each toy: genOmegaPiEvents with one of three truths (phases near 0 and pi,
small magnitudes), gradfit -gradient [-minos] -nstarts N, then at gradfit's
best minimum a Hessian of central second differences of the likelihood
values (served by omegaPiLhServe; no gradient, no Minuit), with the
parameters gradfit reports undetermined or without curvature held fixed.
Per truth and parameter class it prints the fraction of parameters whose
+-1 sigma Hesse interval (and MINOS interval) covers the truth, and the
fraction of errors within 2 % of the finite-difference ones.

The truth is mapped per coupling group onto the reflection image closest to
the fit (the two images c_k -> e_k c_k^* give the same intensities).

    scripts/error-study.py --toys 36 --jobs 6 [--ndata 5000] [--minos] [--out DIR]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np

from toystudy import TRUTHS, reflection_images, wrapped

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def served(build, folder):
    exe = os.path.join(build, "Examples", "pbarpToOmegaPi", "omegaPiLhServe")
    return subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                            env=dict(os.environ, CMAKE_SOURCE_DIR=folder))


def fd_errors(proc, x, free, up, h):
    """Errors from central second differences of the values, over `free`."""
    def f(v):
        proc.stdin.write("f " + " ".join("%.17g" % t for t in v) + "\n")
        proc.stdin.flush()
        return float(proc.stdout.readline())
    f0 = f(x)
    m = len(free)
    hm = np.zeros((m, m))
    def at(changes):
        v = list(x)
        for i, d in changes:
            v[i] += d
        return f(v)
    for a, i in enumerate(free):
        hm[a, a] = (at([(i, h)]) - 2 * f0 + at([(i, -h)])) / h ** 2
        for b in range(a):
            j = free[b]
            hm[a, b] = hm[b, a] = (at([(i, h), (j, h)]) - at([(i, h), (j, -h)]) - at([(i, -h), (j, h)])
                                   + at([(i, -h), (j, -h)])) / (4 * h * h)
    if np.linalg.eigvalsh(hm)[0] <= 0:
        return None
    return np.sqrt(2 * up * np.diag(np.linalg.inv(hm)))


def truth_pulls(fit, truth):
    """Per parameter: (fit - truth) with the truth on the image closest to the fit."""
    by_name = {c["name"]: c for c in truth["couplings"]}
    out = {}
    for members, images in reflection_images(fit, truth):
        best = None
        for phases in images:
            d, score = {}, 0.
            for c in members:
                t = by_name[c["name"]]
                d[c["name"] + "mag"] = c["magnitude"] - t["magnitude"]
                score += (d[c["name"] + "mag"] / (c["magnitudeError"] or 1)) ** 2 if c["magnitudeError"] else 0
                if not c["phaseFixed"]:
                    d[c["name"] + "phi"] = wrapped(c["phase"] - phases[c["name"]])
                    pe = c["phaseError"]
                    score += (d[c["name"] + "phi"] / pe) ** 2 if pe else (d[c["name"] + "phi"]) ** 2
            if best is None or score < best[0]:
                best = (score, d)
        out.update(best[1])
    return out


def run_toy(args, build, truth_name, index):
    seed = args.first_seed + 1000 * "ABC".index(truth_name) + index
    work = os.path.join(args.out, "%s%03d" % (truth_name, index))
    data = os.path.join(work, "Examples", "pbarpToOmegaPi", "data")
    os.makedirs(data, exist_ok=True)
    os.makedirs(os.path.join(work, "Particle"), exist_ok=True)
    shutil.copy(os.path.join(here, "Particle", "pdt.table"), os.path.join(work, "Particle", "pdt.table"))
    env = dict(os.environ, CMAKE_SOURCE_DIR=work)
    gen = os.path.join(build, "Examples", "pbarpToOmegaPi", "genOmegaPiEvents")
    cs = sum((["-c", c] for c in TRUTHS[truth_name]), [])
    subprocess.run([gen, "-o", data, "-p", "600", "--ndata", str(args.ndata), "--nmc", str(args.nmc),
                    "--seed", str(seed)] + cs, check=True, stdout=subprocess.DEVNULL, env=env)
    cmd = [os.path.join(build, "Examples", "pbarpToOmegaPi", "gradfit"), "-jmax", "3", "-pbarmom", "600",
           "-msg", "warning", "-nstarts", str(args.nstarts), "-seed", str(seed), "-threads", "1", "-gradient"]
    if args.minos:
        cmd.append("-minos")
    with open(os.path.join(work, "gradfit.log"), "w") as log:
        subprocess.run(cmd, check=True, cwd=work, stdout=log, env=env)
    fit = json.load(open(os.path.join(work, "OmegaPi0Fit_jmax3_mom600.json")))
    truth = json.load(open(os.path.join(data, "truth510_0600.json")))
    best = fit["best"]
    start = next(s for s in fit["starts"] if s["start"] == best["start"])
    x = start.get("continuedValues", start["values"])
    names = best["parameters"]
    held = set(u["parameter"] for u in best.get("undetermined", [])) | set(best.get("withoutCurvature", []))
    free = [i for i, n in enumerate(names) if n not in held]
    proc = served(build, work)
    fd = {}
    for h in (1e-3, 3e-4):
        e = fd_errors(proc, x, free, fit["errorDef"], h)
        fd[h] = None if e is None else {names[i]: float(v) for i, v in zip(free, e)}
    proc.stdin.close()
    proc.wait()
    errors = {}
    for c in best["couplings"]:
        errors[c["name"] + "mag"] = c["magnitudeError"]
        if not c["phaseFixed"]:
            errors[c["name"] + "phi"] = c["phaseError"]
    minos = {m["parameter"]: m for m in best.get("minos", [])}
    return {"toy": os.path.basename(work), "truth": truth_name, "valid": best["valid"],
            "status": best["hesseStatus"], "exact": best.get("errorsFromExactHessian", False),
            "undetermined": sorted(held), "errors": errors, "fd": fd[1e-3], "fd2": fd[3e-4],
            "diff": truth_pulls(fit, truth), "minos": minos}


def summary(results):
    print("%d toys, %d valid; covariance status: %s" % (
        len(results), sum(r["valid"] for r in results),
        ", ".join("%s %d" % (s, sum(1 for r in results if r["status"] == s))
                  for s in sorted(set(r["status"] for r in results)))))
    print("toys with undetermined or curvature-free phases: %d (%d phases)" % (
        sum(1 for r in results if r["undetermined"]), sum(len(r["undetermined"]) for r in results)))
    within, total = 0, 0
    for r in results:
        if not r["fd"]:
            continue
        for name, e in r["fd"].items():
            got = r["errors"].get(name)
            if got is None or e is None:
                continue
            total += 1
            within += abs(got / e - 1) < 0.02
    print("errors within 2 %% of the finite-difference Hessian: %d of %d (%.3f)" % (within, total,
                                                                                   within / max(total, 1)))
    stable = [abs(r["fd"][n] / r["fd2"][n] - 1) for r in results if r["fd"] and r["fd2"] for n in r["fd"]]
    if stable:
        print("finite differences at steps 1e-3 and 3e-4 agree to %.2g in the median" % float(np.median(stable)))
    print("%-6s %-6s %8s %6s %8s %6s" % ("truth", "class", "Hesse", "n", "MINOS", "n"))
    for truth in "ABC":
        for cls in ("mag", "phi", "all"):
            hits = n = mh = mn = 0
            for r in results:
                if r["truth"] != truth or not r["valid"]:
                    continue
                for name, d in r["diff"].items():
                    if cls != "all" and not name.endswith(cls):
                        continue
                    e = r["errors"].get(name)
                    if e is not None and e == e:
                        n += 1
                        hits += abs(d) <= e
                    m = r["minos"].get(name)
                    if m and m["valid"] and m["upper"] is not None and m["lower"] is not None:
                        mn += 1
                        mh += (-d <= m["upper"]) and (d <= -m["lower"]) if True else 0
            print("%-6s %-6s %8.3f %6d %8s %6d" % (truth, cls, hits / max(n, 1), n,
                                                  "%.3f" % (mh / mn) if mn else "-", mn))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--toys", type=int, default=36, help="per truth")
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--ndata", type=int, default=5000)
    ap.add_argument("--nmc", type=int, default=100000)
    ap.add_argument("--nstarts", type=int, default=10)
    ap.add_argument("--minos", action="store_true")
    ap.add_argument("--first-seed", type=int, default=7000)
    ap.add_argument("--out", default=os.path.join(here, "build", "error-study"))
    ap.add_argument("--build", default=os.environ.get("PWA_BUILD_DIR", os.path.join(here, "build")))
    ap.add_argument("--summary-only", action="store_true", help="summarise the results.json of --out")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    results_file = os.path.join(args.out, "results.json")
    if not args.summary_only:
        jobs = [(t, i) for i in range(args.toys) for t in "ABC"]
        with ThreadPoolExecutor(max_workers=args.jobs) as pool:
            results = list(pool.map(lambda j: run_toy(args, os.path.abspath(args.build), *j), jobs))
        json.dump(results, open(results_file, "w"), indent=1)
    summary(json.load(open(results_file)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
