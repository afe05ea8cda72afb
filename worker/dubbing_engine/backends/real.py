"""The real back end runs on the packages the dubbing runtime installs. Loading it imports
them first, so a runtime that lacks one fails the start with a sentence naming it."""

import importlib

from ..failures import BackendLoadError

REQUIRED_PACKAGES = ("torch", "torchaudio", "demucs", "chatterbox", "perth")


def import_required():
    modules = {}
    for name in REQUIRED_PACKAGES:
        try:
            modules[name] = importlib.import_module(name)
        except Exception as error:  # an ImportError, or a package that breaks while loading
            raise BackendLoadError(
                "The dubbing engine could not load the package " + name + " ("
                + (str(error) or type(error).__name__) + "); install the dubbing runtime again.")
    return modules


def load_real_backend(models_dir):
    import_required()
    # The packages are there, but this build carries no separation or speech code on them yet.
    raise BackendLoadError("This build of the dubbing engine has no back end for the installed runtime yet.")
