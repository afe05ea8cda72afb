"""Serving requests one at a time.

A reader thread takes lines from standard input, so a cancel is seen while work runs; the main
thread runs each request and answers it with exactly one result. While a request is busy a
heartbeat repeats its last progress so the program hears from the engine at least every
`heartbeat_s` seconds. End of input means the program is gone: the running request is
cancelled, queued ones are dropped unanswered, and the engine ends."""

import queue
import threading
import time

from . import audio
from .backends.base import Work
from .cancel import CancelToken
from .diagnostics import log
from .failures import EngineFailure, OutOfMemory, bad_request
from .protocol import Cancel, Request, Unreadable, parse_incoming

HEARTBEAT_S = 30.0
_END = object()


class _Running:
    def __init__(self, request):
        self.request = request
        self.token = CancelToken()
        self.last_sent = time.monotonic()
        self.fraction = None
        self.stage = None


class Server:
    def __init__(self, backend, writer, allowed, heartbeat_s=HEARTBEAT_S):
        self._backend = backend
        self._writer = writer
        self._allowed = allowed
        self._heartbeat_s = heartbeat_s
        self._queue = queue.Queue()
        self._lock = threading.Lock()
        self._running = None
        self._cancelled_early = set()
        self._stopping = threading.Event()
        self._input_ended = threading.Event()
        self._ops = {
            "health": self._health,
            "separate": self._separate,
            "tts.generate": self._generate,
            "separate.unload": self._unload_separation,
            "tts.unload": self._unload_tts,
            "shutdown": self._shutdown,
        }

    # ----- input ---------------------------------------------------------------------------

    def read_input(self, stream):
        """The reader thread's body: requests are queued, cancels are acted on at once."""
        for raw in stream:
            line = raw.decode("utf-8", "replace").strip()
            if not line:
                continue
            message = parse_incoming(line)
            if isinstance(message, Request):
                self._queue.put(message)
            elif isinstance(message, Cancel):
                self._cancel(message.id)
            elif message.id is not None:
                self._queue.put(message)  # answered with a failure under its id
            else:
                log("ignored an input line: " + message.reason)
        self._input_ended.set()
        with self._lock:
            if self._running is not None:
                self._running.token.cancel()
        self._queue.put(_END)

    def _cancel(self, request_id):
        with self._lock:
            if self._running is not None and self._running.request.id == request_id:
                self._running.token.cancel()
            else:
                self._cancelled_early.add(request_id)

    # ----- the loop ------------------------------------------------------------------------

    def serve(self, stream):
        reader = threading.Thread(target=self.read_input, args=(stream,), daemon=True)
        reader.start()
        heartbeat = threading.Thread(target=self._heartbeat, daemon=True)
        heartbeat.start()
        try:
            while not self._stopping.is_set():
                item = self._queue.get()
                if item is _END or self._input_ended.is_set():
                    break
                self._answer(item)
        finally:
            self._stopping.set()
        return 0

    def _answer(self, item):
        started = time.monotonic()
        if isinstance(item, Unreadable):
            self._writer.result_failed(item.id, bad_request(item.reason), 0.0)
            return
        running = _Running(item)
        with self._lock:
            if item.id in self._cancelled_early:
                self._cancelled_early.discard(item.id)
                running.token.cancel()
            self._running = running
        try:
            handler = self._ops.get(item.op)
            if handler is None:
                raise EngineFailure("unknown_op", "The dubbing engine does not know the operation \"" + item.op + "\".")
            if not isinstance(item.params, dict):
                raise bad_request("params must be an object")
            running.token.check()
            output = handler(running, item.params)
            self._finish(running, lambda elapsed: self._writer.result_ok(item.id, output, elapsed), started)
        except EngineFailure as failure:
            self._finish(running, lambda elapsed: self._writer.result_failed(item.id, failure, elapsed), started)
        except MemoryError:
            failure = OutOfMemory()
            self._finish(running, lambda elapsed: self._writer.result_failed(item.id, failure, elapsed), started)
        except Exception as error:  # a fault of the back end: answered, and the engine serves on
            log("request " + item.id + " failed: " + repr(error))
            failure = EngineFailure("failed", "The dubbing engine failed: " + (str(error) or type(error).__name__) + ".")
            self._finish(running, lambda elapsed: self._writer.result_failed(item.id, failure, elapsed), started)

    def _finish(self, running, send, started):
        with self._lock:
            self._running = None
        send(time.monotonic() - started)

    def _heartbeat(self):
        while not self._stopping.wait(min(1.0, self._heartbeat_s / 4)):
            with self._lock:
                running = self._running
                due = running is not None and time.monotonic() - running.last_sent >= self._heartbeat_s
                if due:
                    running.last_sent = time.monotonic()
            if due:
                self._writer.progress(running.request.id, running.fraction, running.stage)

    def _work(self, running, params):
        def progress(fraction=None, stage=None):
            running.fraction = fraction if fraction is not None else running.fraction
            running.stage = stage if stage is not None else running.stage
            running.last_sent = time.monotonic()
            self._writer.progress(running.request.id, fraction, stage)
        return Work(progress, running.token, _threads_of(params))

    # ----- operations ----------------------------------------------------------------------

    def _health(self, running, params):
        return self._backend.info()

    def _separate(self, running, params):
        source = self._allowed.input_file(_text(params, "input_wav"))
        dialogue_path = _text(params, "out_dialogue")
        background_path = _text(params, "out_background")
        dialogue = self._allowed.output_file(dialogue_path)
        background = self._allowed.output_file(background_path)
        shifts = params.get("shifts", 1)
        if type(shifts) is not int or shifts < 1:
            raise bad_request("shifts must be a whole number of at least 1")
        self._backend.separate(self._work(running, params), source, dialogue, background, shifts)
        duration, rate, sha_dialogue = audio.facts(dialogue)
        _, _, sha_background = audio.facts(background)
        return {"out_dialogue": dialogue_path, "out_background": background_path, "duration_s": duration,
                "sample_rate": rate, "sha256_dialogue": sha_dialogue, "sha256_background": sha_background}

    def _generate(self, running, params):
        engine = _text(params, "engine")
        text = _text(params, "text")
        language = _text(params, "language")
        reference = self._allowed.input_file(_text(params, "reference_wav"))
        out_path = _text(params, "out_wav")
        out = self._allowed.output_file(out_path)
        settings = params.get("settings", {})
        if not isinstance(settings, dict):
            raise bad_request("settings must be an object")
        if not text.strip():
            raise bad_request("there is no text to speak")
        self._backend.generate(self._work(running, params), engine, text, language, reference, out, settings)
        duration, rate, digest = audio.facts(out)
        return {"out_wav": out_path, "duration_s": duration, "sample_rate": rate, "sha256": digest}

    def _unload_separation(self, running, params):
        self._backend.unload_separation()
        return {}

    def _unload_tts(self, running, params):
        self._backend.unload_tts(_text(params, "engine"))
        return {}

    def _shutdown(self, running, params):
        self._stopping.set()
        return {}


def _text(params, key):
    value = params.get(key)
    if not isinstance(value, str):
        raise bad_request("\"" + key + "\" must be a text")
    return value


def _threads_of(params):
    threads = params.get("threads")
    if threads is None:
        return None
    if type(threads) is not int or threads < 1:
        raise bad_request("\"threads\" must be a whole number of at least 1")
    return threads
