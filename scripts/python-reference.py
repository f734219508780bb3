#!/usr/bin/python3
"""Writes the reference of the omegapi module from its docstrings, as
Markdown, to standard output (docs/python-reference.md is made so):

    PYTHONPATH=build/Examples/pbarpToOmegaPi/python /usr/bin/python3 scripts/python-reference.py \\
        > docs/python-reference.md
"""

import inspect
import sys

import omegapi


def text(doc, name):
    """A docstring without pybind's signature line (the signature is shown apart)."""
    lines = inspect.cleandoc(doc or "").splitlines()
    signature = None
    if lines and lines[0].startswith(name + "("):
        signature = lines[0]
        lines = lines[1:]
    return signature, "\n".join(lines).strip()


def entry(out, qualified, name, value):
    doc = getattr(value, "__doc__", None)
    signature, body = text(doc, name)
    if isinstance(value, property) or type(value).__name__ == "property":
        heading = f"`{qualified}` (attribute)"
    elif signature:
        heading = f"`{qualified.rsplit('.', 1)[0] + '.' if '.' in qualified else ''}{signature}`"
    elif callable(value):
        try:
            heading = f"`{qualified}{inspect.signature(value)}`"
        except (TypeError, ValueError):
            heading = f"`{qualified}(...)`"
    else:
        heading = f"`{qualified}`"
    out.append(f"#### {heading}\n")
    if body:
        out.append("```text\n" + body + "\n```\n")


def main():
    out = [f"# omegapi {omegapi.__version__}: reference\n",
           "Made by `scripts/python-reference.py` from the module's docstrings; `help(omegapi)` shows the same.\n",
           "```text\n" + inspect.cleandoc(omegapi.__doc__) + "\n```\n"]
    for name in omegapi.__all__:
        value = getattr(omegapi, name)
        if name in ("__version__", "errordef"):
            out.append(f"### `omegapi.{name}`\n\n`{value!r}`\n")
            continue
        if inspect.isclass(value):
            signature, body = text(value.__doc__, name)
            out.append(f"### class `omegapi.{name}`\n")
            if body:
                out.append("```text\n" + body + "\n```\n")
            for attr in vars(value):
                member = getattr(value, attr)
                if attr.startswith("_") and attr not in ("__init__", "__call__"):
                    continue
                if not (getattr(member, "__doc__", None) or "").strip():
                    continue
                entry(out, f"{name}.{attr}", attr, member)
        else:
            out.append(f"### `omegapi.{name}`\n")
            signature, body = text(value.__doc__, name)
            if signature:
                out.append(f"`{signature}`\n")
            elif callable(value):
                out.append(f"`{name}{inspect.signature(value)}`\n")
            if body:
                out.append("```text\n" + body + "\n```\n")
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main()
