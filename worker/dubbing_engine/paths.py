"""The folders the engine may touch. Every path in a request must lie inside one of them once
symbolic links are resolved; anything else is refused before a file is opened."""

import os

from .failures import EngineFailure


def _outside(path):
    return EngineFailure(
        "path_not_allowed",
        "The dubbing engine may not use " + path + ": it is outside the folders it was given.")


class AllowedFolders:
    def __init__(self, folders):
        self._roots = [os.path.realpath(f) for f in folders]

    def _inside(self, real):
        for root in self._roots:
            if real == root or real.startswith(root.rstrip(os.sep) + os.sep):
                return True
        return False

    def _resolve(self, path):
        if not isinstance(path, str) or not path or "\0" in path or not os.path.isabs(path):
            raise _outside(repr(path) if not isinstance(path, str) else path)
        real = os.path.realpath(path)
        if not self._inside(real):
            raise _outside(path)
        return real

    def input_file(self, path):
        """A file to read: inside the folders and present."""
        real = self._resolve(path)
        if not os.path.isfile(real):
            raise EngineFailure("not_found", "The dubbing engine could not find " + path + ".")
        return real

    def output_file(self, path):
        """A file to write: inside the folders; its folder is created when missing. The path
        returned is the resolved one, so a link placed later cannot redirect the write."""
        real = self._resolve(path)
        if os.path.isdir(real):
            raise EngineFailure("bad_request", "The dubbing engine cannot write " + path + ": it is a folder.")
        os.makedirs(os.path.dirname(real), exist_ok=True)
        return real
