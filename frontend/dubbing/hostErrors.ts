// The failures of dubbing's back-end work as values the run can act on: the back end's sentence
// unchanged, with a kind read from it (a missing runtime or model, an unsupported language, or
// running out of memory end a run; anything else fails one line).
import { failureText } from "../shell/bridge/bridge";
import { cancelledError } from "../subtitles/ai/cancellation";

export type HostErrorKind = "failed" | "runtime-missing" | "model-missing" | "unsupported-language" | "out-of-memory";

export class DubbingHostError extends Error {
  readonly kind: HostErrorKind;

  constructor(message: string, kind: HostErrorKind = "failed") {
    super(message);
    this.name = "DubbingHostError";
    this.kind = kind;
  }
}

/** The kinds that end a whole run rather than one line. */
export const FATAL_HOST_ERRORS: ReadonlySet<HostErrorKind> = new Set(["runtime-missing", "model-missing", "unsupported-language", "out-of-memory"]);

const RUNTIME_MISSING = ["local dubbing is not installed", "could not start the dubbing engine", "ffmpeg is not installed", "ffmpeg not found", "ffprobe is not installed"];

/** The first rule a lower-cased message matches gives its kind. */
const KIND_RULES: readonly { kind: HostErrorKind; matches: (text: string) => boolean }[] = [
  { kind: "runtime-missing", matches: (text) => RUNTIME_MISSING.some((phrase) => text.includes(phrase)) },
  { kind: "model-missing", matches: (text) => /\bmodel\b.*?\b(?:is not installed|missing|not found)\b/.test(text) },
  {
    kind: "unsupported-language",
    matches: (text) => /unsupported[ _]language/.test(text) || /does not support (?:the )?language/.test(text) || /language [\s\S]* is not supported/.test(text),
  },
  { kind: "out-of-memory", matches: (text) => /out[ _]of[ _](?:(?:graphics|video|gpu|cuda)[ _])?memory/.test(text) },
];

export function classifyHostError(message: string): HostErrorKind {
  const text = message.toLowerCase();
  return KIND_RULES.find((rule) => rule.matches(text))?.kind ?? "failed";
}

/** The cancellation error once the run was stopped; else the failure as a `DubbingHostError`. */
export function toHostError(error: unknown, signal: AbortSignal): Error {
  if (signal.aborted) return cancelledError();
  if (error instanceof DubbingHostError) return error;
  const message = failureText(error);
  return new DubbingHostError(message, classifyHostError(message));
}

export function hostErrorKind(error: unknown): HostErrorKind {
  return error instanceof DubbingHostError ? error.kind : "failed";
}
