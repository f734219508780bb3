"""The pbar p -> omega pi0, omega -> pi0 gamma partial-wave analysis from Python.

    import iminuit, omegapi
    a = omegapi.Analysis("/path/to/source/tree", jmax=3, pbarmom=600)
    m = iminuit.Minuit(a, a.start, grad=a.grad)   # names and errordef from a
    m.migrad()

Analysis(source_dir=None, jmax=3, pbarmom=600, threads=None)
    gradfit's set-up: the particle table and the event files of the beam
    momentum under the source tree (None: $CMAKE_SOURCE_DIR), with the same
    checks and messages.
Analysis.from_arrays(data, mc, jmax=3, pbarmom=600, threads=None)
    the same from numpy arrays of the shape (N, 3, 4): per event the omega
    and the recoil pi0 in either order, then the pi0 of the omega decay, each
    (E, px, py, pz) in MeV, as in the event files.  The same event checks and
    records: on the numbers of the event files the likelihood is the same to
    the last bit.
    threads: the library's one pool for the whole process (None keeps the
    number set before, at first the machine's hardware threads).

a(x), a.grad(x), a.value_and_grad(x)
    the negative log-likelihood with decimal logarithms, as gradfit logs it,
    and its exact gradient, for x in the order of a.parameters (also a(*x)).
    The GIL is released and the sums run on the library's threads.
a.parameters, a.names, a.start, a.limits, a.errordef (0.5 log10 e)
a.fit_fractions(x, cov=None)   the "fitFractions" of gradfit's JSON result
a.projections(x, cov=None, root_file=None)
    the histograms of gradfit's ROOT file, name -> Histogram (edges, values,
    errors as numpy arrays)
gradfit(...)   the gradfit program on the event files, its JSON result as a dict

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
    Parameter,
    errordef,
    set_log_level,
    set_threads,
    threads,
)
from . import _build

__all__ = [
    "Analysis",
    "AnalysisError",
    "Histogram",
    "Parameter",
    "errordef",
    "gradfit",
    "set_log_level",
    "set_threads",
    "threads",
]

set_log_level("warning")


def gradfit(source_dir=None, jmax=3, pbarmom=600, nstarts=1, seed=1, minos=False,
            gradient=False, threads=None, msg="routine", output_dir=None, timeout=None, waves=None, exclude=None):
    """Runs the gradfit program (the C++ fit sequence) with its options and
    returns its JSON result as a dict.

    The event files are those of the source tree (None: $CMAKE_SOURCE_DIR).
    gradfit writes its log (gradfit.log), JSON and ROOT files into output_dir
    (None: a temporary folder, removed afterwards).  waves and exclude name the
    wave set fitted, as gradfit's -waves and -exclude.  A run that ends with a
    status other than 0 raises AnalysisError with its ALERT and ERROR lines.
    """
    args = [_build.gradfit_program, "-jmax", str(int(jmax)), "-pbarmom", str(int(pbarmom)),
            "-msg", str(msg), "-nstarts", str(int(nstarts)), "-seed", str(int(seed))]
    if threads is not None:
        args += ["-threads", str(int(threads))]
    if minos:
        args.append("-minos")
    if gradient:
        args.append("-gradient")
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
