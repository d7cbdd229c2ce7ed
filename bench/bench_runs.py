"""What the runner scripts of the benchmarks share: their command line, and
a child process timed by GNU time."""

import os
import random
import subprocess
import sys
import time

TIME = "/usr/bin/time"


def arguments(argv, doc):
    """BUILD_DIR, OUT_DIR and whether --smoke was given; for -h or --help
    the usage and exit 0, for too few arguments the usage and exit 2."""
    if len(argv) < 3 or argv[1] in ("-h", "--help"):
        print(doc.strip())
        sys.exit(0 if len(argv) >= 2 and argv[1] in ("-h", "--help") else 2)
    return argv[1], argv[2], "--smoke" in argv[3:]


def tool_of(build):
    return os.path.join(build, "tools", "kestrane", "kestrane")


def require(family, programs):
    """Ends the run, saying which, when one of PROGRAMS cannot be run."""
    for program in programs:
        if not os.access(program, os.X_OK):
            how = " (Debian: time)" if program == TIME else "; build the 'bench' preset first"
            sys.exit("%s: %s is missing%s" % (family, program, how))


def read_once(path):
    """Reads PATH through, so that every run finds it in the page cache."""
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass


def rounds_order():
    """The generator that orders the rounds' runs, and its seed, which the
    results keep so that an order can be told again."""
    rng = random.Random()
    seed = rng.randrange(1 << 30)
    rng.seed(seed)
    return rng, seed


def timed(command, stdout, stderr, rss_file):
    """Wall time and processor time (user and system) in seconds, peak
    resident memory in KiB, exit status. GNU time forks the command from its
    own small image, so the peak is the command's, not this interpreter's."""
    started = time.perf_counter()
    child = subprocess.Popen([TIME, "-f", "%M", "-o", rss_file] + command, stdin=subprocess.DEVNULL,
                             stdout=stdout, stderr=stderr)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - started
    with open(rss_file) as f:
        # The last line: GNU time writes a line of its own before it when the
        # command fails.
        rss = int(f.read().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime, rss, os.waitstatus_to_exitcode(status)
