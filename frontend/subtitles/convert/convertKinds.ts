// What the Convert screen accepts and offers: the kinds of input told by extension, their
// badges and engines, the four targets with the own-format rule, and the output names made
// unique against the disk and the rest of the queue.
import { files } from "../../shell/bridge/pageServices";
import { fileExtension, replaceExtension, stripExtension } from "../../shell/kit/format";
import { EXPORT_FORMATS, type ExportFormat } from "../subtitleExport";

export type InputKind = "srt" | "vtt" | "ass" | "ssa" | "sup" | "vobsub" | "microdvd";

export const INPUT_KINDS: Readonly<Record<InputKind, { badge: string; engine: string }>> = {
  srt: { badge: "SRT", engine: "Built-in" },
  vtt: { badge: "WebVTT", engine: "Built-in" },
  ass: { badge: "ASS", engine: "Built-in" },
  ssa: { badge: "SSA", engine: "Built-in" },
  sup: { badge: "SUP", engine: "Built-in OCR" },
  vobsub: { badge: "VobSub", engine: "Built-in OCR" },
  microdvd: { badge: "MicroDVD", engine: "Built-in" },
};

/** The extensions the open dialog offers. */
export const CONVERTIBLE_EXTENSIONS = ["srt", "vtt", "ass", "ssa", "sup", "idx", "sub"] as const;

export const isOcrKind = (kind: InputKind): boolean => kind === "sup" || kind === "vobsub";

/** The targets in the order the lists show them. */
export const CONVERT_TARGETS: readonly ExportFormat[] = ["srt", "vtt", "ass", "txt"];

export function targetLabel(target: ExportFormat): string {
  return EXPORT_FORMATS.find((entry) => entry.format === target)?.choice ?? target;
}

const OWN_TARGET: Partial<Record<InputKind, ExportFormat>> = { srt: "srt", vtt: "vtt", ass: "ass", ssa: "ass" };

/** The targets a kind may take: all but its own format. */
export function allowedTargets(kind: InputKind): ExportFormat[] {
  return CONVERT_TARGETS.filter((target) => target !== OWN_TARGET[kind]);
}

/** The preferred target when the kind allows it, else its first allowed one. */
export function targetFor(kind: InputKind, preferred: ExportFormat): ExportFormat {
  const allowed = allowedTargets(kind);
  return allowed.includes(preferred) ? preferred : allowed[0];
}

/** The path to queue and its kind, or null for a file the screen does not take. A ".sub" with an ".idx" beside it is queued as that ".idx". */
export async function classifyPath(path: string): Promise<{ inputPath: string; kind: InputKind } | null> {
  const extension = fileExtension(path);
  switch (extension) {
    case "srt":
    case "vtt":
    case "ass":
    case "ssa":
    case "sup":
      return { inputPath: path, kind: extension };
    case "idx":
      return { inputPath: path, kind: "vobsub" };
    case "sub": {
      const index = replaceExtension(path, "idx");
      return (await files.exists(index)) ? { inputPath: index, kind: "vobsub" } : { inputPath: path, kind: "microdvd" };
    }
    default:
      return null;
  }
}

/**
 * The input's path with the target's extension; while that is on disk or taken (compared
 * without case), "{path without extension} (n).{ext}" from n = 2 on.
 */
export async function uniqueOutputPath(inputPath: string, target: ExportFormat, taken: readonly string[]): Promise<string> {
  const takenLower = new Set(taken.map((path) => path.toLowerCase()));
  const stem = stripExtension(inputPath);
  for (let n = 1; ; n++) {
    const candidate = n === 1 ? `${stem}.${target}` : `${stem} (${n}).${target}`;
    if (!takenLower.has(candidate.toLowerCase()) && !(await files.exists(candidate))) return candidate;
  }
}
