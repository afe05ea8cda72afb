// The file lists of the three input steps: what each kind of input lets the user pick, what it
// says while empty, and how chosen paths join the list.
import { convertibleExtensions, mediaExtensions, subtitleExtensions } from "../../../media/mediaKinds";
import { normalisePath } from "../../model/actionRules";

export type PathInputKind = "input.media" | "input.subtitles" | "input.convertible";

export interface PathInputLook {
  /** The add-files button. */
  addLabel: string;
  /** The file dialog's filter. */
  filter: { name: string; extensions: string[] };
  /** What the empty text asks the user to add. */
  things: string;
}

export const PATH_INPUTS: Readonly<Record<PathInputKind, PathInputLook>> = {
  "input.media": {
    addLabel: "Add videos",
    filter: { name: "Video and audio files", extensions: [...mediaExtensions] },
    things: "videos",
  },
  "input.subtitles": {
    addLabel: "Add subtitle files",
    filter: { name: "Subtitle files", extensions: [...subtitleExtensions] },
    things: "subtitle files",
  },
  "input.convertible": {
    addLabel: "Add image subtitles",
    filter: { name: "Image subtitles (PGS, VobSub, MicroDVD)", extensions: [...convertibleExtensions] },
    things: ".sup, .idx or .sub files",
  },
};

export function isPathInputKind(id: string): id is PathInputKind {
  return Object.prototype.hasOwnProperty.call(PATH_INPUTS, id);
}

export function emptyPathListText(kind: PathInputKind): string {
  return `Nothing yet. Add ${PATH_INPUTS[kind].things} or a folder, or drop them on this screen.`;
}

/** The list with the chosen paths appended, leaving out any already listed (case and separators ignored). */
export function appendPaths(list: readonly string[], chosen: readonly string[]): string[] {
  const seen = new Set(list.map(normalisePath));
  const next = [...list];
  for (const path of chosen) {
    const key = normalisePath(path);
    if (path === "" || seen.has(key)) continue;
    seen.add(key);
    next.push(path);
  }
  return next;
}

/** The stored value as a list of paths; anything else reads as an empty list. */
export function pathsOf(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((path): path is string => typeof path === "string") : [];
}
