"""What a back end offers the protocol layer.

Every operation gets a `Work`: its progress callback, its cancel token and the number of
processor threads it may use. Paths arrive already checked against the allowed folders;
outputs are written through `audio.write_wav` (temporary name, then rename)."""


class Work:
    def __init__(self, progress, token, threads=None):
        self.progress = progress  # progress(fraction or None, stage or None)
        self.token = token
        self.threads = threads


class Backend:
    """The interface; a back end overrides every method."""

    def info(self):
        """The keys of the ready message: worker, torch, device, engines, ops and, on a GPU,
        cuda_memory_mb."""
        raise NotImplementedError

    def separate(self, work, input_wav, out_dialogue, out_background, shifts):
        raise NotImplementedError

    def generate(self, work, engine, text, language, reference_wav, out_wav, settings):
        raise NotImplementedError

    def unload_separation(self):
        raise NotImplementedError

    def unload_tts(self, engine):
        raise NotImplementedError
