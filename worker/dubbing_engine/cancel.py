"""The cancel token of one request: set by the input reader, checked by the back end."""

import threading

from .failures import Cancelled


class CancelToken:
    def __init__(self):
        self._event = threading.Event()

    def cancel(self):
        self._event.set()

    @property
    def cancelled(self):
        return self._event.is_set()

    def check(self):
        """Ends the work with a cancelled failure once a cancel has come."""
        if self._event.is_set():
            raise Cancelled()

    def sleep(self, seconds):
        """Waits, but wakes at once when cancelled (and then ends the work)."""
        if self._event.wait(seconds):
            raise Cancelled()
