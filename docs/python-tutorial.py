"""A session with omegapi, top to bottom: load, fit, errors, fractions,
profiles, plots and a toy study with a process pool.

    python3 docs/python-tutorial.py [source tree] [output folder]

The source tree holds Particle/pdt.table and the event files under
Examples/pbarpToOmegaPi/data (default: $CMAKE_SOURCE_DIR; genOmegaPiEvents
writes them, see docs/example-data.md).  The figures go to the output folder
(default: the current one).  Each step is a cell of a notebook.
"""

import multiprocessing
import os
import sys

import numpy as np
import matplotlib

matplotlib.use("Agg")  # no screen needed; in a notebook leave this out
import matplotlib.pyplot as plt

import omegapi

tree = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("CMAKE_SOURCE_DIR")
out = sys.argv[2] if len(sys.argv) > 2 else "."
os.makedirs(out, exist_ok=True)


def fit_toy(a):
    """One toy of the study: runs in a worker process, a arrives pickled."""
    r = a.fit(gradient=True)
    return r.valid, r.fmin, [w["fraction"] for w in r.fitFractions["waves"]]


def main():
    # --- 1. Load: gradfit's set-up from the event files (energies in MeV).
    a = omegapi.Analysis(tree, jmax=3, pbarmom=600)
    print(a)
    print(a.parameters[0])

    # --- 2. Fit: gradfit's whole sequence in this process, the exact
    # gradient for Migrad.  r has the fields of gradfit's JSON result.
    r = a.fit(gradient=True)
    print(r)
    x = r.values

    # --- 3. Errors: the covariance as gradfit makes it (exact Hessian,
    # undetermined phases held fixed, status and condition number).
    cov = a.covariance(x)
    print(cov)
    for name, value, error in zip(a.names, x, cov.errors):
        print(f"  {name:22} {value:9.4f} ± {error:.4f}")
    for u in cov.undetermined:
        print(f"  undetermined: {u['parameter']} ({u['reason']})")

    # --- 4. Fit fractions of the J^PC waves, with errors from cov.
    fractions = a.fit_fractions(x, cov)
    for w in fractions["waves"]:
        print(f"  {w['label']:10} {w['fraction']:.4f} ± {w['error']:.4f}")

    # --- 5. Profiles: the largest wave's fraction, and one magnitude.
    largest = max(fractions["waves"], key=lambda w: w["fraction"])
    p = a.profile(x, fraction=largest["name"], cov=cov)
    print(f"  profile of {p['label']}: [{p['lower']:.4f}, {p['upper']:.4f}]"
          f" (linear ± {p['linearError']:.4f})")
    q = a.profile(x, parameter=0, cov=cov, points=9)

    # --- 6. Plots: the histograms follow the plottable-histogram protocol.
    h = a.projections(x, cov)
    data, fitted = h["_cosOmegaHeliDataHist"], h["_cosOmegaHeliFittedHist"]
    fig, (left, right) = plt.subplots(1, 2, figsize=(10, 4))
    left.errorbar(data.centers, data.values(), data.errors, fmt=".", label="data")
    left.stairs(*fitted.to_numpy(), label="fit")
    left.set_xlabel("cos θ of the ω (helicity frame)")
    left.legend()
    right.plot(q["values"], np.array(q["rise"]) / a.errordef, "o-")
    right.set_xlabel(q["parameter"])
    right.set_ylabel("rise of the likelihood / errordef")
    fig.savefig(os.path.join(out, "tutorial-fit.png"), dpi=80)
    plt.close(fig)

    # --- 7. A toy study: bootstrap samples of the data, one fit each, on a
    # pool of 4 processes (each Analysis on one thread of its own).
    events = np.loadtxt(os.path.join(tree, "Examples/pbarpToOmegaPi/data/510_0600.dat")).reshape(-1, 3, 4)
    mc = np.loadtxt(os.path.join(tree, "Examples/pbarpToOmegaPi/data/mc510_0600.dat")).reshape(-1, 3, 4)
    rng = np.random.default_rng(1)
    toys = [omegapi.Analysis.from_arrays(events[rng.integers(0, len(events), len(events))], mc, threads=1)
            for _ in range(8)]
    with multiprocessing.Pool(4) as pool:
        results = pool.map(fit_toy, toys)
    spread = np.std([f for valid, fmin, f in results if valid], axis=0)
    for w, s in zip(fractions["waves"], spread):
        print(f"  {w['label']:10} bootstrap spread {s:.4f}, error {w['error']:.4f}")


if __name__ == "__main__":
    main()
