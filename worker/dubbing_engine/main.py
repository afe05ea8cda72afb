"""Start-up: options, the protocol stream, the back end, then "ready" and the request loop."""

import argparse
import os
import sys

from .backends import select_backend
from .failures import BackendLoadError
from .paths import AllowedFolders
from .protocol import LineWriter
from .server import Server


def _options(argv):
    parser = argparse.ArgumentParser(prog="run_worker.py", description="The dubbing engine.")
    parser.add_argument("--models", required=True, help="folder of the model files")
    parser.add_argument("--allow", action="append", default=[],
                        help="a folder the engine may read and write (repeatable)")
    return parser.parse_args(argv)


def _take_protocol_stream():
    """Standard output belongs to the protocol: it is kept on a descriptor of its own and
    descriptor 1 is pointed at standard error, so stray prints (ours or a library's) cannot
    break a line."""
    protocol = os.fdopen(os.dup(1), "wb", buffering=0)
    os.dup2(2, 1)
    sys.stdout = sys.stderr
    return protocol


def main(argv):
    options = _options(argv)
    protocol = _take_protocol_stream()
    try:
        backend = select_backend(os.environ, options.models)
    except BackendLoadError as error:
        sys.stderr.write(str(error) + "\n")
        return 2
    writer = LineWriter(protocol)
    writer.ready(backend.info())
    server = Server(backend, writer, AllowedFolders(options.allow))
    return server.serve(sys.stdin.buffer)
