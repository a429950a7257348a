"""Runs the fuzz driver in a subprocess, so that a crash (a segmentation
fault, a debug interpreter's assertion abort, a sanitizer report) is a
failure reported with the seed and the input that caused it.

    python tests/fuzz/supervise.py [--python PY] [--seconds S] [--examples N] [--seed N]

Budget defaults: VK_FUZZ_SECONDS, VK_FUZZ_EXAMPLES (see fuzz.run).
"""

from __future__ import annotations

import argparse
import os
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

TESTS = Path(__file__).resolve().parent.parent


def supervise(python=sys.executable, seconds=None, examples=None, seed=None, extra=()):
    """Run the driver; return (passed, report)."""
    with tempfile.TemporaryDirectory(prefix="vk-fuzz-supervise-") as scratch:
        last_input = Path(scratch) / "last-input"
        cmd = [python, "-X", "faulthandler", "-m", "fuzz.run", "--last-input", str(last_input)]
        if seconds is not None:
            cmd += ["--seconds", str(seconds)]
        if examples is not None:
            cmd += ["--examples", str(examples)]
        if seed is not None:
            cmd += ["--seed", str(seed)]
        cmd += list(extra)
        env = dict(os.environ)
        env["PYTHONPATH"] = os.pathsep.join(p for p in (str(TESTS), env.get("PYTHONPATH")) if p)
        budget = float(seconds if seconds is not None else env.get("VK_FUZZ_SECONDS", 20))
        try:
            proc = subprocess.run(cmd, cwd=TESTS, env=env, capture_output=True, text=True,
                                  errors="backslashreplace", timeout=budget * 4 + 300)
        except subprocess.TimeoutExpired as e:
            return False, f"fuzz: timed out after {e.timeout:.0f} s while running:\n{read(last_input)}"
        report = proc.stdout
        if proc.returncode == 0:
            return True, report
        if proc.returncode == 1 and "fuzz: FAILED" in proc.stdout:
            return False, report + proc.stderr[-4000:]
        how = (f"signal {signal.Signals(-proc.returncode).name}" if proc.returncode < 0
               else f"exit status {proc.returncode}")
        return False, (f"{report}fuzz: CRASH ({how}) while running:\n{read(last_input)}\n"
                       f"--- stderr (tail) ---\n{proc.stderr[-6000:]}")


def read(path):
    try:
        return path.read_text(errors="backslashreplace") or "(before the first input)"
    except OSError:
        return "(no input recorded)"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("--seconds", type=float)
    parser.add_argument("--examples", type=int)
    parser.add_argument("--seed", type=int)
    args = parser.parse_args()
    passed, report = supervise(args.python, args.seconds, args.examples, args.seed)
    print(report, end="" if report.endswith("\n") else "\n", flush=True)
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
