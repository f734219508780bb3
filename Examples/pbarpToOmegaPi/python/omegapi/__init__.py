"""The pbar p -> omega pi0, omega -> pi0 gamma partial-wave analysis from Python.

    import iminuit, omegapi
    a = omegapi.Analysis("/path/to/source/tree", jmax=3, pbarmom=600)
    r = a.fit()                                   # gradfit's fit sequence, in this process
    m = iminuit.Minuit(a, a.start, grad=a.grad)   # or iminuit: names and errordef from a
    m.migrad()
    cov = a.covariance(m.values)                  # gradfit's errors there

Analysis(source_dir=None, jmax=3, pbarmom=600, threads=None)
    gradfit's set-up: the particle table and the event files of the beam
    momentum (600 or 1940 MeV/c) under the source tree (None:
    $CMAKE_SOURCE_DIR), with the same checks and messages.
Analysis.from_arrays(data, mc, jmax=3, pbarmom=600, threads=None)
    the same from numpy arrays of the shape (N, 3, 4) of real floating-point
    numbers: per event the omega and the recoil pi0 in either order, then
    the pi0 of the omega decay, each (E, px, py, pz) in MeV, as in the event
    files.  The same event checks and records: on the numbers of the event
    files the likelihood is the same to the last bit.
    threads: of this analysis' sums (None: the session's default, see
    set_threads); one Analysis never changes another's.

a(x), a.grad(x), a.value_and_grad(x), a.hessian(x)
    the negative log-likelihood with decimal logarithms, as gradfit logs it,
    its exact gradient and Hessian, for x in the order of a.parameters.
    The GIL is released and the sums run on the analysis' threads.
a.covariance(x), a.errors(x)   gradfit's errors at a minimum x (Covariance)
a.fit(nstarts=1, seed=1, minos=False, profiles=False, gradient=False)
    gradfit's whole fit sequence, a FitResult with the JSON's fields
a.profile(x, parameter=... | fraction=...)   a profile likelihood
a.parameters, a.names, a.start, a.limits, a.errordef (0.5 log10 e)
a.set_waves(waves, exclude), a.fitted_couplings   a wave set, as gradfit -waves / -exclude
a.fit_fractions(x, cov=None)   the "fitFractions" of gradfit's JSON result
a.projections(x, cov=None, root_file=None)
    the histograms of gradfit's ROOT file, name -> Histogram (plottable:
    values(), variances(), axes, to_numpy())
gradfit(...)   the gradfit program on the event files, its JSON result as a dict

Analysis, Parameter, Histogram, Covariance and FitResult pickle (and
copy.deepcopy): an Analysis as its inputs, set up again on loading, so that
a multiprocessing.Pool of toy fits takes it.

A set-up that a program would end with an ALERT raises AnalysisError (a
ValueError) with the ALERT's text; bad arrays name the event.  The log goes
to standard output at the level of set_log_level (gradfit's -msg words;
"warning" after import, so that a fit writes no line per call).
"""

import json as _json
import os as _os
import subprocess as _subprocess
import tempfile as _tempfile

from ._omegapi import (
    Analysis,
    AnalysisError,
    Histogram,
    HistogramAxis,
    Parameter,
    errordef,
    set_log_level,
    set_threads,
    threads,
)
from ._results import Covariance, FitResult
from ._version import __version__
from . import _build

__all__ = [
    "Analysis",
    "AnalysisError",
    "Covariance",
    "FitResult",
    "Histogram",
    "HistogramAxis",
    "Parameter",
    "__version__",
    "errordef",
    "gradfit",
    "set_log_level",
    "set_threads",
    "threads",
]

set_log_level("warning")


def gradfit(source_dir=None, jmax=3, pbarmom=600, nstarts=1, seed=1, minos=False, gradient=False,
            profiles=False, cache=False, threads=None, msg="routine", output_dir=None, timeout=None, waves=None,
            exclude=None):
    """Runs the gradfit program (the C++ fit sequence) and returns its JSON result as a dict.

    source_dir  the tree with Particle/pdt.table and the event files
                (None: $CMAKE_SOURCE_DIR)
    jmax        the largest J of the waves (-jmax), 1 to 10
    pbarmom     the beam momentum in MeV/c, 600 or 1940 (-pbarmom)
    nstarts     Migrad starts: the start point, then random points (-nstarts)
    seed        of the random start points (-seed)
    minos       MINOS errors of every parameter (-minos)
    gradient    Migrad with the exact gradient, errors from the exact Hessian (-gradient)
    profiles    profile likelihoods of the J^PC fractions and more (-profiles)
    cache       the prepared events from and into the cache beside the data file (-cache)
    threads     of the likelihood sums (-threads; None: the machine's hardware threads)
    msg         the log level (-msg): debugging, trace, routine, warning, error
    output_dir  where gradfit writes its log (gradfit.log), JSON and ROOT files
                (created if missing; None: a temporary folder, removed afterwards)
    timeout     seconds before the run is stopped (subprocess.TimeoutExpired)
    waves, exclude  the wave set fitted (-waves, -exclude): lists of coupling
                names or J^PC such as "3+-"

    A run that ends with a status other than 0 raises AnalysisError with its
    ALERT and ERROR lines.  a.fit() runs the same sequence in this process.
    """
    args = [_build.gradfit_program, "-jmax", str(int(jmax)), "-pbarmom", str(int(pbarmom)),
            "-msg", str(msg), "-nstarts", str(int(nstarts)), "-seed", str(int(seed))]
    if threads is not None:
        args += ["-threads", str(int(threads))]
    for switch, on in (("-minos", minos), ("-gradient", gradient), ("-profiles", profiles), ("-cache", cache)):
        if on:
            args.append(switch)
    # The wave set (gradfit -waves / -exclude): lists of coupling names or J^PC.
    if waves:
        args += ["-waves", ",".join(waves)]
    if exclude:
        args += ["-exclude", ",".join(exclude)]
    env = dict(_os.environ)
    if source_dir is not None:
        env["CMAKE_SOURCE_DIR"] = _os.path.abspath(_os.fspath(source_dir))

    def run(folder):
        log_path = _os.path.join(folder, "gradfit.log")
        with open(log_path, "w") as log:
            status = _subprocess.run(args, cwd=folder, env=env, stdout=log, stderr=_subprocess.STDOUT,
                                     timeout=timeout).returncode
        if status != 0:
            with open(log_path, errors="replace") as log:
                logged = [l.rstrip("\n") for l in log]
            lines = [l for l in logged if l.startswith(("ALERT", "ERROR"))] or logged[-5:]
            raise AnalysisError(f"gradfit ended with status {status}" + "".join("\n  " + l for l in lines))
        result = _os.path.join(folder, f"OmegaPi0Fit_jmax{int(jmax)}_mom{int(pbarmom)}.json")
        with open(result) as f:
            return _json.load(f)

    if output_dir is not None:
        _os.makedirs(output_dir, exist_ok=True)
        return run(_os.fspath(output_dir))
    with _tempfile.TemporaryDirectory(prefix="omegapi-gradfit-") as folder:
        return run(folder)
