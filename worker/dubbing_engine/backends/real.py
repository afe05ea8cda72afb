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
    modules = import_required()
    from .torch_backend import TorchBackend
    return TorchBackend(modules, models_dir)
