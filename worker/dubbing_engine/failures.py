"""Failures a request can end with: a code the program acts on and a sentence for the user."""


class EngineFailure(Exception):
    """A request failed; `code` is machine-readable, `message` is shown to the user."""

    def __init__(self, code, message, retryable=False):
        super().__init__(message)
        self.code = code
        self.message = message
        self.retryable = retryable


class Cancelled(EngineFailure):
    def __init__(self):
        super().__init__("cancelled", "The request was cancelled.")


class OutOfMemory(EngineFailure):
    def __init__(self, detail=""):
        text = "The dubbing engine ran out of memory."
        if detail:
            text = "The dubbing engine ran out of memory (" + detail + ")."
        super().__init__("out_of_memory", text, retryable=True)


def bad_request(detail):
    return EngineFailure("bad_request", "The dubbing engine got a request it cannot read: " + detail + ".")


class BackendLoadError(Exception):
    """The chosen back end cannot work here; the message is the one sentence for stderr."""
