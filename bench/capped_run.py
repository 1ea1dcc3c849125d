"""Runs one program the way the whole-process comparisons measure it: pinned to one core, under an
address-space cap and a time limit, and reports its CPU time (user + sys), wall time and peak RSS.

A peer that fails on a broken file can take many gigabytes and minutes before it gives up; the cap
and the limit stop it early, and the caller leaves such a file out of both sides.
"""
import os
import resource
import signal
import subprocess
import threading
import time

GIB = 1 << 30


def default_core():
    """The highest core this process may run on: the one the tools are pinned to unless
    BENCH_CORE names another."""
    if os.environ.get("BENCH_CORE"):
        return int(os.environ["BENCH_CORE"])
    return max(os.sched_getaffinity(0))


class Result:
    def __init__(self, status, wall, cpu, rss_kib, err, timed_out):
        self.status = status        # exit status, or 128 + signal
        self.wall = wall            # seconds
        self.cpu = cpu              # user + sys seconds, the process and its children
        self.rss_kib = rss_kib      # peak resident set, KiB
        self.err = err              # the last line of its error output
        self.timed_out = timed_out

    def ok(self):
        return self.status == 0 and not self.timed_out

    def why(self):
        if self.timed_out:
            return "time limit"
        if self.status >= 128:
            return f"signal {self.status - 128}" + (f": {self.err}" if self.err else "")
        return f"exit {self.status}" + (f": {self.err}" if self.err else "")


def run(cmd, core, cap_bytes, limit_s):
    """Runs cmd (a list) to its end and returns a Result."""
    def limits():
        os.sched_setaffinity(0, {core})
        resource.setrlimit(resource.RLIMIT_AS, (cap_bytes, cap_bytes))

    start = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, preexec_fn=limits,
                         start_new_session=True)
    timed_out = threading.Event()

    def stop():
        timed_out.set()
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    timer = threading.Timer(limit_s, stop)
    timer.start()
    # The error output is small; read it before the wait so a chatty tool cannot block on a full pipe.
    err = p.stderr.read().decode("utf-8", "replace")
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.monotonic() - start
    timer.cancel()
    p.returncode = 0  # reaped above; keeps Popen from waiting again
    p.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    code = 128 - code if code < 0 else code
    lines = [l for l in err.splitlines() if l.strip()]
    return Result(code, wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, lines[-1] if lines else "",
                  timed_out.is_set())
