"""Entry point of the dubbing engine.

The program starts it as `python -I -X utf8 run_worker.py --models DIR --allow DIR ...` and
talks to it over standard input and output with JSON lines (see dubbing_engine/protocol.py).
`-I` leaves this script's folder off sys.path, so it is added here before the package is
imported.
"""

import os
import sys

sys.dont_write_bytecode = True  # the resources folder may be read-only; nothing is cached there
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from dubbing_engine.main import main  # noqa: E402

if __name__ == "__main__":
    code = main(sys.argv[1:])
    sys.stderr.flush()
    # The input reader thread may still be blocked in a read of standard input; ending the
    # process directly spares the interpreter's shutdown from waiting on that stream's lock.
    os._exit(code)
