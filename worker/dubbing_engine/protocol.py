"""The line protocol with the program: one compact JSON object per line, protocol version 2.

Requests and cancels come in on standard input; ready, progress and result messages go out on
the protocol stream (the process's original standard output), one flushed line per message,
written under a lock so that lines of the heartbeat and of the work never interleave.
"""

import json
import threading

PROTOCOL_VERSION = 2


def _compact(obj):
    return json.dumps(obj, ensure_ascii=False, separators=(",", ":"), allow_nan=False)


class LineWriter:
    def __init__(self, stream):
        self._stream = stream  # a binary stream
        self._lock = threading.Lock()

    def send(self, obj):
        data = (_compact(obj) + "\n").encode("utf-8")
        with self._lock:
            self._stream.write(data)
            self._stream.flush()

    def ready(self, info):
        message = {"v": PROTOCOL_VERSION, "type": "ready"}
        message.update(info)
        self.send(message)

    def progress(self, request_id, fraction=None, stage=None):
        message = {"v": PROTOCOL_VERSION, "type": "progress", "id": request_id}
        if fraction is not None:
            message["fraction"] = min(1.0, max(0.0, float(fraction)))
        if stage is not None:
            message["stage"] = stage
        self.send(message)

    def result_ok(self, request_id, output, elapsed_s):
        self.send({"v": PROTOCOL_VERSION, "type": "result", "id": request_id, "ok": True,
                   "output": output, "elapsed_s": round(elapsed_s, 3)})

    def result_failed(self, request_id, failure, elapsed_s):
        error = {"code": failure.code, "message": failure.message, "retryable": failure.retryable}
        self.send({"v": PROTOCOL_VERSION, "type": "result", "id": request_id, "ok": False,
                   "error": error, "elapsed_s": round(elapsed_s, 3)})


class Request:
    def __init__(self, request_id, op, params):
        self.id = request_id
        self.op = op
        self.params = params


class Cancel:
    def __init__(self, request_id):
        self.id = request_id


class Unreadable:
    """A line that is no request or cancel; `id` is set when the line named one."""

    def __init__(self, reason, request_id=None):
        self.reason = reason
        self.id = request_id


def parse_incoming(line):
    """Reads one input line as a Request, a Cancel or an Unreadable."""
    try:
        obj = json.loads(line)
    except ValueError as error:
        return Unreadable("not JSON: " + str(error))
    if not isinstance(obj, dict):
        return Unreadable("not a JSON object")
    version = obj.get("v")
    if type(version) is not int or version != PROTOCOL_VERSION:
        return Unreadable("protocol version " + json.dumps(version) + " is not 2")
    request_id = obj.get("id")
    if not isinstance(request_id, str):
        return Unreadable("no request id")
    kind = obj.get("type")
    if kind == "cancel":
        return Cancel(request_id)
    if kind != "request":
        return Unreadable("unknown line type " + json.dumps(kind), request_id)
    op = obj.get("op")
    if not isinstance(op, str):
        return Unreadable("no operation", request_id)
    return Request(request_id, op, obj.get("params"))
