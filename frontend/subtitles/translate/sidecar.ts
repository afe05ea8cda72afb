// Where a translation is written: beside its source, named after the source with the target
// language in place of the source's own code ("film.en.srt" into German is "film.de.srt"). An
// existing file is never replaced, whoever wrote it: the translation goes to the next free
// name instead ("film.de.translated.srt", then "film.de.translated (2).srt", ...).
import { files } from "../../shell/bridge/pageServices";
import { fileExtension, fileName, samePath, siblingPath } from "../../shell/kit/format";
import { splitLanguageSuffix } from "../../shell/languages";
import { writeTranslatedAss } from "../assSourceMap";
import type { SubtitleBlock } from "../subtitleBlock";
import { saveSubtitlesAs } from "../subtitleExport";

export type SidecarFormat = "srt" | "vtt" | "ass";

const FORMAT_BY_EXTENSION: Readonly<Record<string, SidecarFormat>> = { srt: "srt", vtt: "vtt", webvtt: "vtt", ass: "ass", ssa: "ass" };

/** How many numbered names are tried before giving up. */
const MAX_FREE_NAMES = 999;

export function sidecarFormat(sourcePath: string): SidecarFormat {
  return FORMAT_BY_EXTENSION[fileExtension(sourcePath)] ?? "srt";
}

/** The source's file name without its extension and without a trailing language code. */
function sidecarBase(sourcePath: string): string {
  const name = fileName(sourcePath);
  const dot = name.lastIndexOf(".");
  return splitLanguageSuffix(dot < 0 ? name : name.slice(0, dot)).base;
}

/**
 * The names a translation of the source into the target may take, in order of preference:
 * "{base}.{target}.{format}", then "{base}.{target}.translated.{format}", then
 * "{base}.{target}.translated (2).{format}" and so on. The source itself is never among them.
 */
export function sidecarCandidates(sourcePath: string, targetLanguage: string, limit = MAX_FREE_NAMES): string[] {
  const base = sidecarBase(sourcePath);
  const target = targetLanguage.toLowerCase();
  const format = sidecarFormat(sourcePath);
  const names = [`${base}.${target}.${format}`, `${base}.${target}.translated.${format}`];
  for (let n = 2; names.length < limit; n++) names.push(`${base}.${target}.translated (${n}).${format}`);
  return names.map((name) => siblingPath(sourcePath, name)).filter((path) => !samePath(path, sourcePath));
}

/** The path the translation is first meant for. */
export function sidecarPath(sourcePath: string, targetLanguage: string): string {
  return sidecarCandidates(sourcePath, targetLanguage, 3)[0];
}

/** Where to write: the first of the target's names that no file holds yet. */
export async function chooseSidecarPath(sourcePath: string, targetLanguage: string): Promise<string> {
  for (const path of sidecarCandidates(sourcePath, targetLanguage)) if (!(await files.exists(path))) return path;
  throw new Error(`There is no free name left for the translation of ${fileName(sourcePath)}.`);
}

export interface SidecarSave {
  sourcePath: string;
  /** The source's text when it is an ASS or SSA file (its other lines are kept). */
  assText: string | null;
  /** Event index → new text, for the ASS rows that were translated; other events stay as they are. */
  assResults: ReadonlyMap<number, string> | null;
  blocks: readonly SubtitleBlock[];
  targetLanguage: string;
}

export interface SidecarSaved {
  path: string;
  /** The first-choice name was taken by a file, which was kept. */
  renamed: boolean;
}

/** Writes the translation beside its source; nothing (and null) when no block has text yet. */
export async function autoSaveTranslatedToSidecar(save: SidecarSave): Promise<SidecarSaved | null> {
  if (!save.blocks.some((block) => block.text.trim() !== "")) {
    console.info("[autoSaveTranslatedToSidecar] Nothing translated yet, skipping save.");
    return null;
  }
  const path = await chooseSidecarPath(save.sourcePath, save.targetLanguage);
  const written = sidecarFormat(save.sourcePath) === "ass" && save.assText !== null && save.assResults !== null ? await writeAss(path, save.assText, save.assResults) : false;
  if (!written) await saveSubtitlesAs(path, save.blocks);
  return { path, renamed: !samePath(path, sidecarPath(save.sourcePath, save.targetLanguage)) };
}

function writeAss(path: string, assText: string, results: ReadonlyMap<number, string>): Promise<boolean> {
  const texts: (string | undefined)[] = [];
  for (const [event, text] of results) texts[event] = text;
  return writeTranslatedAss(path, assText, texts);
}
