"""The results of omegapi as Python values: plain data that pickles, with
numpy arrays where a physicist computes with them."""

import json as _json
import math as _math

import numpy as _np


def _array(values):
    """A list of numbers (None for a NaN of the JSON) as a numpy array."""
    return _np.array([_math.nan if v is None else v for v in values], dtype=float)


def _matrix(rows, n):
    if not rows:
        return _np.full((n, n), _math.nan)
    return _np.array([[_math.nan if v is None else v for v in row] for row in rows], dtype=float)


def restored_analysis(kind, inputs, waves=(), exclude=()):
    """An Analysis of a pickle, set up again from the inputs it was made from,
    with its wave set."""
    from ._omegapi import Analysis
    if kind == "files":
        a = Analysis(**inputs)
    elif kind == "arrays":
        a = Analysis.from_arrays(**inputs)
    else:
        raise ValueError(f"not the state of an Analysis: {kind!r}")
    if waves or exclude:
        a.set_waves(list(waves), list(exclude))
    return a


class Covariance:
    """gradfit's errors at a point (Analysis.covariance).

    matrix            (n, n) numpy array; zero rows and columns for the
                      parameters held fixed (all NaN when there is none)
    errors            (n,) numpy array, NaN for a parameter held fixed
    status            "accurate", "forced positive-definite", "approximate",
                      "failed" or "not available" (Hesse's words)
    condition_number  of the correlation matrix (None without a matrix)
    least_constrained the parameters of its least constrained direction
    undetermined      the phases the data do not determine: dicts with
                      "parameter", "index", "reason", "rise" (likelihood units)
    without_curvature phases with no curvature at the point, held fixed too
    source            where the matrix comes from (the exact Hessian or Hesse)
    values            the point

    np.asarray(cov) is the matrix, so fit_fractions(x, cov) takes it.
    """

    def __init__(self, fields):
        """From the error fields of gradfit's result (Analysis.covariance makes it)."""
        self._fields = dict(fields)
        self.values = _array(fields["values"])
        n = len(self.values)
        self.matrix = _matrix(fields["covariance"], n)
        self.errors = _array(fields["errors"])
        self.status = fields["hesseStatus"]
        self.condition_number = fields["conditionNumber"]
        self.least_constrained = list(fields["leastConstrained"])
        self.undetermined = list(fields["undetermined"])
        self.without_curvature = list(fields["withoutCurvature"])
        self.source = fields["errorSource"]

    def __array__(self, dtype=None, copy=None):
        return self.matrix if dtype is None else self.matrix.astype(dtype)

    @property
    def accurate(self):
        """True where Hesse (or the exact Hessian) needed no forcing."""
        return self.status == "accurate"

    def to_dict(self):
        """The fields as gradfit names them (JSON numbers, null for NaN)."""
        return dict(self._fields)

    def __repr__(self):
        held = len(self.undetermined) + len(self.without_curvature)
        return (f"Covariance({len(self.values)} parameters, {self.status}, condition number "
                f"{self.condition_number}, {held} held fixed)")


class FitResult:
    """The result of Analysis.fit: the fields of gradfit's JSON result file.

    Every top-level field of the JSON is an attribute of the same name
    (r.best, r.starts, r.fitFractions, r.nData, ...); besides:

    fmin, valid       the best start's minimum and its validity
    values            its parameters (numpy array; the continued minimum's)
    errors            their errors (numpy array, NaN where held fixed)
    covariance        (n, n) numpy array
    names             the parameter names
    to_dict(), to_json(**kw)   the JSON result as gradfit writes it
    """

    def __init__(self, result):
        """From gradfit's JSON result as a dict (Analysis.fit makes it; also omegapi.gradfit()'s)."""
        self._result = dict(result)

    def __getattr__(self, name):
        result = self.__dict__.get("_result")
        if result is not None and name in result:
            return result[name]
        raise AttributeError(f"FitResult has no field {name!r} (the JSON result has {sorted(result or {})})")

    def __dir__(self):
        return sorted(set(super().__dir__()) | set(self._result))

    def __getstate__(self):
        return self._result

    def __setstate__(self, state):
        self._result = state

    @property
    def fmin(self):
        """The best start's minimum of a(x) (decimal log-likelihood)."""
        return self._result["best"]["fmin"]

    @property
    def valid(self):
        """Whether the best start's minimum is valid (Migrad's verdict, finite)."""
        return self._result["best"]["valid"]

    @property
    def names(self):
        """The parameter names in the order of values."""
        return list(self._result["best"]["parameters"])

    @property
    def values(self):
        """The best start's parameters (its minimum continued without limits), numpy array."""
        start = self._result["starts"][self._result["best"]["start"] - 1]
        return _array(start["continuedValues"] if "continuedValues" in start else start["values"])

    @property
    def covariance(self):
        """The (n, n) covariance of values (zero rows where held fixed), numpy array."""
        return _matrix(self._result["best"]["covariance"], len(self.names))

    @property
    def errors(self):
        """The errors of values, NaN for a phase held fixed, numpy array."""
        errors = _np.sqrt(_np.clip(_np.diag(self.covariance), 0, None))
        held = {u["parameter"] for u in self._result["best"]["undetermined"]}
        held |= set(self._result["best"]["withoutCurvature"])
        for i, name in enumerate(self.names):
            if name in held:
                errors[i] = _math.nan
        return errors

    def to_dict(self):
        """The JSON result as a dict (a deep copy)."""
        return _json.loads(_json.dumps(self._result))

    def to_json(self, **kwargs):
        """The JSON result as text; kwargs go to json.dumps (e.g. indent=2)."""
        return _json.dumps(self._result, **kwargs)

    def __repr__(self):
        best = self._result["best"]
        return (f"FitResult(fmin {best['fmin']!r}, {'valid' if best['valid'] else 'invalid'}, "
                f"{len(self._result['starts'])} start(s), errors: {best['hesseStatus']})")
