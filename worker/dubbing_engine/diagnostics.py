"""The engine's lines for people on standard error (standard output carries the protocol)."""
import sys


def log(text, who="engine"):
    sys.stderr.write("[" + who + "] " + text + "\n")
    sys.stderr.flush()
