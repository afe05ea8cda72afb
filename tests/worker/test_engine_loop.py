"""The engine's request loop in-process, with small back ends of the test's own."""

import io
import json
import os
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "worker"))
from dubbing_engine.paths import AllowedFolders  # noqa: E402
from dubbing_engine.protocol import LineWriter  # noqa: E402
from dubbing_engine.server import Server  # noqa: E402


class _Capture(io.RawIOBase):
    def __init__(self):
        self.lines = []
        self.lock = threading.Lock()

    def writable(self):
        return True

    def write(self, data):
        with self.lock:
            self.lines.extend(json.loads(line) for line in bytes(data).decode().splitlines())
        return len(data)


class _HeldInput:
    """Request lines, then an input that stays open until every request has its result, as
    the program's pipe does while it waits for answers."""

    def __init__(self, capture, ids):
        self.capture = capture
        self.ids = ids

    def __iter__(self):
        for request_id in self.ids:
            yield ('{"v":2,"type":"request","id":"%s","op":"health","params":{}}\n' % request_id).encode()
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            with self.capture.lock:
                answered = sum(1 for line in self.capture.lines if line["type"] == "result")
            if answered == len(self.ids):
                return
            time.sleep(0.01)
        raise AssertionError("the requests were not all answered")


class _SlowInfo:
    def __init__(self, seconds):
        self.seconds = seconds

    def info(self):
        time.sleep(self.seconds)
        return {"worker": "slow", "torch": "none", "device": "cpu", "engines": [], "ops": ["health"]}


class _Failing:
    """Health fails with the exception given for each call, in order."""

    def __init__(self, errors):
        self.errors = list(errors)

    def info(self):
        error = self.errors.pop(0)
        if error:
            raise error
        return {"worker": "w", "torch": "none", "device": "cpu", "engines": [], "ops": ["health"]}


def _serve(backend, *ids):
    capture = _Capture()
    Server(backend, LineWriter(capture), AllowedFolders([])).serve(_HeldInput(capture, ids))
    return {line["id"]: line for line in capture.lines if line["type"] == "result"}


class Failures(unittest.TestCase):
    def test_each_failure_is_answered_with_its_code_and_the_engine_serves_on(self):
        results = _serve(_Failing([MemoryError(), ValueError("bad weights"), None]), "a", "b", "c")
        self.assertEqual("out_of_memory", results["a"]["error"]["code"])
        self.assertEqual("failed", results["b"]["error"]["code"])
        self.assertEqual("The dubbing engine failed: bad weights.", results["b"]["error"]["message"])
        self.assertTrue(results["c"]["ok"])


class EndOfInput(unittest.TestCase):
    def test_queued_requests_are_dropped_when_the_program_is_gone(self):
        capture = _Capture()
        lines = b"".join(b'{"v":2,"type":"request","id":"%d","op":"health","params":{}}\n' % i for i in range(3))
        server = Server(_SlowInfo(0.3), LineWriter(capture), AllowedFolders([]))
        self.assertEqual(0, server.serve(io.BytesIO(lines)))
        self.assertLessEqual(len([line for line in capture.lines if line["type"] == "result"]), 1)


class Heartbeat(unittest.TestCase):
    def test_a_busy_request_is_heard_from_every_interval_and_an_idle_engine_is_quiet(self):
        capture = _Capture()
        server = Server(_SlowInfo(1.2), LineWriter(capture), AllowedFolders([]), heartbeat_s=0.2)
        self.assertEqual(0, server.serve(_HeldInput(capture, ["h"])))
        kinds = [(line["type"], line.get("id")) for line in capture.lines]
        self.assertEqual(("result", "h"), kinds[-1])
        beats = [line for line in capture.lines if line["type"] == "progress"]
        self.assertGreaterEqual(len(beats), 3)
        self.assertTrue(all(line["id"] == "h" and "fraction" not in line for line in beats))
        time.sleep(0.5)
        self.assertEqual(len(kinds), len(capture.lines), "no heartbeat once the request has ended")


if __name__ == "__main__":
    unittest.main()
