"""Choosing the back end: the real one unless the test setting asks for the stand-in.

The choice is never silent: an unknown value, or a real back end that cannot load, ends the
start with one sentence (BackendLoadError) before the engine reports ready."""

from ..failures import BackendLoadError

BACKEND_SETTING = "QUILLORA_DUBBING_BACKEND"


def select_backend(environ, models_dir):
    choice = environ.get(BACKEND_SETTING, "")
    if choice == "standin":
        from .standin import StandInBackend
        return StandInBackend(environ)
    if choice == "":
        from .real import load_real_backend
        return load_real_backend(models_dir)
    raise BackendLoadError(
        "The dubbing engine does not know the back end \"" + choice + "\" named by " + BACKEND_SETTING
        + " (leave it unset for the real one, or set it to standin for tests).")
