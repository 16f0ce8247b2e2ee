#!/usr/bin/python3
"""Prints what Python's gettext makes of plural expressions.

Arguments: the expressions. For each one, a line "expr <index>" and then
"<n> <form>" for n = 0..10000 and for 2000 random 32-bit counts (a fixed
seed, so a failure repeats)."""
import gettext
import random
import sys
import warnings

warnings.simplefilter("ignore", DeprecationWarning)
rng = random.Random(20261213)
counts = list(range(10001)) + [rng.getrandbits(32) for _ in range(2000)]
out = []
for index, expr in enumerate(sys.argv[1:]):
    fn = gettext.c2py(expr)
    out.append("expr %d" % index)
    out.extend("%d %d" % (n, fn(n)) for n in counts)
sys.stdout.write("\n".join(out) + "\n")
