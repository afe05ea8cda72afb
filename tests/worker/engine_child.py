"""Runs the dubbing engine script as a child, the way the program does, and reads its lines."""

import json
import os
import queue
import subprocess
import sys
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(REPO, "worker", "run_worker.py")
# Debian's interpreter, the one the runtime stand-in links to; never whatever comes first on PATH.
PYTHON = "/usr/bin/python3"


class EngineChild:
    def __init__(self, models, allow, env=None, args=None):
        environ = dict(os.environ)
        environ.update(env or {})
        argv = [PYTHON, "-I", "-X", "utf8", SCRIPT, "--models", models]
        for folder in allow:
            argv += ["--allow", folder]
        self.proc = subprocess.Popen(argv + (args or []), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=environ)
        self.lines = queue.Queue()
        self.raw = []
        self.stderr = []
        threading.Thread(target=self._pump_stdout, daemon=True).start()
        threading.Thread(target=self._pump_stderr, daemon=True).start()

    def _pump_stdout(self):
        for raw in self.proc.stdout:
            text = raw.decode("utf-8")
            self.raw.append(text)
            try:
                self.lines.put(json.loads(text))
            except ValueError:
                self.lines.put({"not_json": text})
        self.lines.put(None)

    def _pump_stderr(self):
        for raw in self.proc.stderr:
            self.stderr.append(raw.decode("utf-8", "replace"))

    def send(self, obj):
        self.proc.stdin.write((json.dumps(obj) + "\n").encode("utf-8"))
        self.proc.stdin.flush()

    def request(self, request_id, op, params=None):
        self.send({"v": 2, "type": "request", "id": request_id, "op": op, "params": {} if params is None else params})

    def cancel(self, request_id):
        self.send({"v": 2, "type": "cancel", "id": request_id})

    def next(self, timeout=30.0):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("no line from the engine within %.0f s; stderr: %s" % (timeout, "".join(self.stderr)))

    def ready(self):
        line = self.next()
        if line is None or line.get("type") != "ready":
            raise AssertionError("expected ready, got %r; stderr: %s" % (line, "".join(self.stderr)))
        return line

    def result(self, request_id, timeout=60.0, progress=None):
        """The result of one request; progress lines of it are collected into `progress`."""
        deadline = time.monotonic() + timeout
        while True:
            line = self.next(max(0.1, deadline - time.monotonic()))
            if line is None:
                raise AssertionError("the engine ended before answering %s; stderr: %s" % (request_id, "".join(self.stderr)))
            if line.get("type") == "progress" and progress is not None and line.get("id") == request_id:
                progress.append(line)
            if line.get("type") == "result" and line.get("id") == request_id:
                return line

    def close_input(self):
        self.proc.stdin.close()

    def wait(self, timeout=10.0):
        return self.proc.wait(timeout=timeout)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                stream.close()
            except Exception:
                pass
