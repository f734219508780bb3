#!/usr/bin/env python3
"""Coverage of the interval gradfit tells the user to quote, on toy samples.

Each toy: genOmegaPiEvents with one of three truths (phases near 0 and pi,
small magnitudes), gradfit -gradient -nstarts N; per parameter the fit
quotes the Hesse interval where the parabola check holds and the profile
interval elsewhere (best.parabolaCheck[].quotedInterval).  Per truth and
parameter class (magnitudes, phases, J^PC fractions) this prints how often
+-1 sigma Hesse and the quoted interval cover the truth, how often the
parabola check rejected the Hesse error, and the time the check added;
with --figures it draws them.

The truth is mapped per coupling group onto the reflection image nearest
the fit (both images c_k -> e_k c_k^* give the same intensities), phases
wrapped to within pi of the fitted value.  The truth's J^PC fractions use
the fit's own phase-space integrals (the coupling fractions over r^2).

    scripts/coverage-study.py --toys 40 --jobs 6 [--ndata 5000 --nmc 50000] [--out DIR] [--figures]

With --bootstrap N the toys are instead drawn from the model itself: per
truth one generated sample is fitted with gradfit -bootstrap N, whose toys
(MC events drawn in proportion to the fitted intensity, fitted as the data)
give the coverage of the quoted intervals with the fitted couplings as the
truth, free of what the likelihood does not model (the detector smearing).

    scripts/coverage-study.py --bootstrap 200 --jobs 15 [--ndata 5000 --nmc 50000] [--out DIR]
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

from toystudy import TRUTHS, reflection_images, wrapped

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def truth_values(fit, truth):
    """Per parameter name the truth on the reflection image nearest the fit."""
    best = fit["best"]
    by_name = {c["name"]: c for c in truth["couplings"]}
    quoted = {q["parameter"]: q for q in best.get("parabolaCheck", [])}
    out = {}
    for members, images in reflection_images(fit, truth):
        choice = None
        for phases in images:
            t, score = {}, 0.
            for c in members:
                t[c["name"] + "mag"] = by_name[c["name"]]["magnitude"]
                if c["phaseFixed"]:
                    continue
                phase = c["phase"] + wrapped(phases[c["name"]] - c["phase"])
                t[c["name"] + "phi"] = phase
                q = quoted.get(c["name"] + "phi")
                scale = (q["quotedInterval"]["upper"] - q["quotedInterval"]["lower"]) / 2 if q else 1.
                score += (wrapped(phase - c["phase"]) / max(scale, 1e-3)) ** 2
            if choice is None or score < choice[0]:
                choice = (score, t)
        out.update(choice[1])
    return out


def truth_fractions(fit, truth):
    """The truth's J^PC fractions with the fit's diagonal phase-space integrals."""
    best = fit["best"]
    r = {c["name"]: c["magnitude"] for c in best["couplings"]}
    waves = {}
    for c in best["couplings"]:
        waves[c["name"]] = "%d%s%s" % (c["J"], "+" if c["P"] > 0 else "-", "+" if c["C"] > 0 else "-")
    g = {}
    for c in fit["fitFractions"]["couplings"]:
        if r.get(c["name"], 0) > 1e-6:
            g[c["name"]] = c["fraction"] / r[c["name"]] ** 2
    t = {c["name"]: c["magnitude"] for c in truth["couplings"]}
    total = sum(g[n] * t[n] ** 2 for n in g)
    out = {}
    for n in g:
        out[waves[n]] = out.get(waves[n], 0.) + g[n] * t[n] ** 2 / total
    return out


def run_toy(args, build, truth_name, index):
    seed = args.first_seed + 1000 * "ABC".index(truth_name) + index
    work = os.path.join(args.out, "%s%03d" % (truth_name, index))
    data = os.path.join(work, "Examples", "pbarpToOmegaPi", "data")
    result_file = os.path.join(work, "toy.json")
    if os.path.exists(result_file):
        return json.load(open(result_file))
    os.makedirs(data, exist_ok=True)
    os.makedirs(os.path.join(work, "Particle"), exist_ok=True)
    shutil.copy(os.path.join(here, "Particle", "pdt.table"), os.path.join(work, "Particle", "pdt.table"))
    env = dict(os.environ, CMAKE_SOURCE_DIR=work)
    gen = os.path.join(build, "Examples", "pbarpToOmegaPi", "genOmegaPiEvents")
    cs = sum((["-c", c] for c in TRUTHS[truth_name]), [])
    subprocess.run([gen, "-o", data, "-p", "600", "--ndata", str(args.ndata), "--nmc", str(args.nmc),
                    "--seed", str(seed)] + cs, check=True, stdout=subprocess.DEVNULL, env=env)
    cmd = [os.path.join(build, "Examples", "pbarpToOmegaPi", "gradfit"), "-jmax", "3", "-pbarmom", "600",
           "-msg", "routine", "-nstarts", str(args.nstarts), "-seed", str(seed), "-threads", "1", "-gradient"]
    if args.profiles:
        cmd.append("-profiles")
    times = {}
    with open(os.path.join(work, "gradfit.log"), "w") as log:
        proc = subprocess.Popen(cmd, cwd=work, stdout=subprocess.PIPE, text=True, env=env)
        for line in proc.stdout:
            if line.startswith("INFO: current LH"):
                continue
            log.write(line)
            m = re.match(r"INFO: (Migrad starts|parabola check) took ([0-9.e+-]+) s", line)
            if m:
                times[m.group(1)] = float(m.group(2))
        if proc.wait() != 0:
            raise RuntimeError("gradfit failed in " + work)
    fit = json.load(open(os.path.join(work, "OmegaPi0Fit_jmax3_mom600.json")))
    truth = json.load(open(os.path.join(data, "truth510_0600.json")))
    best = fit["best"]
    t = truth_values(fit, truth)
    params = []
    for q in best.get("parabolaCheck", []):
        name = q["parameter"]
        v, e, qi = q["value"], q["hesseError"], q["quotedInterval"]
        params.append({"name": name, "class": "phi" if name.endswith("phi") else "mag", "value": v, "truth": t[name],
                       "hesse": e, "lower": qi["lower"], "upper": qi["upper"], "kind": qi["kind"],
                       "riseBelow": q["riseBelowInUp"], "riseAbove": q["riseAboveInUp"],
                       "trusted": q["hesseTrusted"]})
    tf = truth_fractions(fit, truth)
    profiles = {p["name"]: p for p in fit["fitFractions"].get("profiles", [])}
    fractions = []
    for w in fit["fitFractions"]["waves"]:
        p = profiles.get(w["name"], {})
        fractions.append({"name": w["name"], "value": w["fraction"], "error": w["error"], "truth": tf.get(w["name"]),
                          "lower": p.get("lower"), "upper": p.get("upper"),
                          "failed": any(str(p.get(k, "")).startswith("failed") for k in ("lowerFlag", "upperFlag"))})
    result = {"toy": os.path.basename(work), "truth": truth_name, "valid": best["valid"], "times": times,
              "undetermined": [u["parameter"] for u in best.get("undetermined", [])], "params": params,
              "fractions": fractions}
    json.dump(result, open(result_file, "w"))
    # the event files are large and not needed again
    for f in os.listdir(data):
        if f.endswith(".dat"):
            os.remove(os.path.join(data, f))
    return result


def coverage(results):
    rows = []
    for truth in "ABC":
        for cls in ("mag", "phi", "fraction"):
            n_h = h = n_q = q = rejected = n_all = 0
            for r in results:
                if r["truth"] != truth or not r["valid"]:
                    continue
                if cls == "fraction":
                    for f in r["fractions"]:
                        if f["truth"] is None or f["error"] is None:
                            continue
                        n_h += 1
                        h += abs(f["value"] - f["truth"]) <= f["error"]
                        # the profile interval where -profiles made one, else the linear error
                        if f.get("lower") is not None and f.get("upper") is not None:
                            n_q += 1
                            q += f["lower"] <= f["truth"] <= f["upper"]
                            rejected += f.get("failed", False)
                        else:
                            n_q += 1
                            q += abs(f["value"] - f["truth"]) <= f["error"]
                    continue
                for p in r["params"]:
                    if p["class"] != cls:
                        continue
                    n_all += 1
                    if p["hesse"] is not None:
                        n_h += 1
                        h += abs(p["truth"] - p["value"]) <= p["hesse"]
                        rejected += not p["trusted"]
                    n_q += 1
                    q += p["lower"] <= p["truth"] <= p["upper"]
            rows.append((truth, cls, h / max(n_h, 1), n_h, q / max(n_q, 1), n_q, rejected / max(n_h, 1)))
    return rows


def summary(results, args):
    valid = [r for r in results if r["valid"]]
    print("%d toys, %d valid" % (len(results), len(valid)))
    t_fit = [r["times"].get("Migrad starts", 0) for r in results]
    t_check = [r["times"].get("parabola check", 0) for r in results]
    t_fit.sort()
    t_check.sort()
    print("10-start fit %.2f s, parabola check %.2f s (medians, one thread); check max %.2f s" % (
        t_fit[len(t_fit) // 2], t_check[len(t_check) // 2], t_check[-1]))
    print("toys with a phase flagged undetermined: %d (%d phases)" % (
        sum(1 for r in results if r["undetermined"]), sum(len(r["undetermined"]) for r in results)))
    print("%-6s %-9s %8s %6s %8s %6s %9s" % ("truth", "class", "Hesse", "n", "quoted", "n", "rejected"))
    print("(fractions: Hesse = the linear error, quoted = the -profiles interval, rejected = a failed end)")
    rows = coverage(results)
    for row in rows:
        print("%-6s %-9s %8.3f %6d %8.3f %6d %9.3f" % row)
    if args.figures:
        figures(results, rows, args.out)


def figures(results, rows, out):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, ax = plt.subplots(figsize=(8, 4))
    labels = ["%s %s" % (r[0], r[1]) for r in rows]
    x = range(len(rows))
    ax.bar([i - 0.2 for i in x], [r[2] for r in rows], width=0.4, label="Hesse +-1 sigma")
    ax.bar([i + 0.2 for i in x], [r[4] for r in rows], width=0.4, label="quoted interval")
    ax.axhspan(0.64, 0.72, color="grey", alpha=0.3, label="0.68 +- 0.04")
    ax.set_xticks(list(x))
    ax.set_xticklabels(labels, rotation=60)
    ax.set_ylim(0, 1)
    ax.set_ylabel("coverage of the truth")
    ax.legend(loc="lower right", fontsize=8)
    fig.tight_layout()
    fig.savefig(os.path.join(out, "coverage.png"), dpi=110)
    fig, ax = plt.subplots(figsize=(6, 4))
    rises = [max(p["riseBelow"] or 0, 1e-3) for r in results for p in r["params"] if p["hesse"] is not None] + \
            [max(p["riseAbove"] or 0, 1e-3) for r in results for p in r["params"] if p["hesse"] is not None]
    bins = [10 ** (k / 20) for k in range(-40, 31)]
    ax.hist(rises, bins=bins)
    ax.set_xscale("log")
    ax.axvspan(0.8, 1.2, color="grey", alpha=0.3)
    ax.set_xlabel("profile rise at value -+ Hesse error [Up]")
    ax.set_ylabel("sides")
    fig.tight_layout()
    fig.savefig(os.path.join(out, "parabola-rise.png"), dpi=110)


def bootstrap_study(args, build):
    print("%-6s %-9s %8s %6s %8s %6s %10s" % ("truth", "class", "Hesse", "n", "quoted", "n", "seconds"))
    for truth_name in "ABC":
        seed = args.first_seed + 1000 * "ABC".index(truth_name) + 999
        work = os.path.join(args.out, "bootstrap-%s" % truth_name)
        data = os.path.join(work, "Examples", "pbarpToOmegaPi", "data")
        os.makedirs(data, exist_ok=True)
        os.makedirs(os.path.join(work, "Particle"), exist_ok=True)
        shutil.copy(os.path.join(here, "Particle", "pdt.table"), os.path.join(work, "Particle", "pdt.table"))
        env = dict(os.environ, CMAKE_SOURCE_DIR=work)
        cs = sum((["-c", c] for c in TRUTHS[truth_name]), [])
        subprocess.run([os.path.join(build, "Examples", "pbarpToOmegaPi", "genOmegaPiEvents"), "-o", data, "-p", "600",
                        "--ndata", str(args.ndata), "--nmc", str(args.nmc), "--seed", str(seed)] + cs, check=True,
                       stdout=subprocess.DEVNULL, env=env)
        cmd = [os.path.join(build, "Examples", "pbarpToOmegaPi", "gradfit"), "-jmax", "3", "-pbarmom", "600",
               "-msg", "warning", "-nstarts", str(args.nstarts), "-seed", str(seed), "-threads", str(args.jobs),
               "-gradient", "-bootstrap", str(args.bootstrap)]
        with open(os.path.join(work, "gradfit.log"), "w") as log:
            subprocess.run(cmd, check=True, cwd=work, stdout=log, stderr=subprocess.DEVNULL, env=env)
        b = json.load(open(os.path.join(work, "OmegaPi0Fit_jmax3_mom600.json")))["bootstrap"]
        for cls, quantities in (("mag", [q for q in b["parameters"] if q["name"].endswith("mag")]),
                                ("phi", [q for q in b["parameters"] if q["name"].endswith("phi")]),
                                ("fraction", b["fractions"])):
            nh = sum(q["hesseToys"] for q in quantities)
            nq = sum(q["quotedToys"] for q in quantities)
            h = sum((q["hesseCoverage"] or 0) * q["hesseToys"] for q in quantities)
            qq = sum((q["quotedCoverage"] or 0) * q["quotedToys"] for q in quantities)
            print("%-6s %-9s %8.3f %6d %8.3f %6d %10.1f" % (truth_name, cls, h / max(nh, 1), nh, qq / max(nq, 1), nq,
                                                            b["seconds"]))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--toys", type=int, default=40, help="per truth")
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--ndata", type=int, default=5000)
    ap.add_argument("--nmc", type=int, default=50000)
    ap.add_argument("--nstarts", type=int, default=10)
    ap.add_argument("--first-seed", type=int, default=9000)
    ap.add_argument("--out", default=os.path.join(here, "build", "coverage-study"))
    ap.add_argument("--build", default=os.environ.get("PWA_BUILD_DIR", os.path.join(here, "build")))
    ap.add_argument("--figures", action="store_true", help="coverage.png and parabola-rise.png in --out")
    ap.add_argument("--profiles", action="store_true", help="gradfit -profiles: the J^PC fractions' profile intervals")
    ap.add_argument("--summary-only", action="store_true", help="summarise the toys already in --out")
    ap.add_argument("--bootstrap", type=int, default=0, help="toys per truth drawn from the fitted model instead")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    if args.bootstrap:
        bootstrap_study(args, os.path.abspath(args.build))
        return 0
    jobs = [(t, i) for i in range(args.toys) for t in "ABC"]
    if args.summary_only:
        results = [json.load(open(os.path.join(args.out, "%s%03d" % j, "toy.json"))) for j in jobs
                   if os.path.exists(os.path.join(args.out, "%s%03d" % j, "toy.json"))]
    else:
        with ThreadPoolExecutor(max_workers=args.jobs) as pool:
            results = list(pool.map(lambda j: run_toy(args, os.path.abspath(args.build), *j), jobs))
    json.dump(results, open(os.path.join(args.out, "results.json"), "w"), indent=1)
    summary(results, args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
