// The names Export saves under: the file name template's check, its values for one file, the
// name built from them and made safe for every file system, and the numbered variants tried
// when a name is taken.
import { isReservedDeviceName, NOT_IN_FILE_NAMES } from "../../shell/kit/fileNames";
import { isUndeterminedLanguage, splitLanguageSuffix } from "../../shell/languages";
import { fileNameOf } from "../model/actionRules";
import type { AudioAssetValue, SubtitleFileValue } from "../model/portValues";

/** The placeholders a file name template may hold. */
export const NAME_PLACEHOLDERS: readonly string[] = ["name", "filename", "language", "track"];

/** The first fault of a file name template, or null when it can be used. */
export function nameTemplateProblem(template: string): string | null {
  if (template.trim() === "") return "The file name template is empty.";
  if (/[/\\]/.test(template)) {
    return 'The file name template cannot contain a slash. To keep subfolders, turn on "Keep subfolders".';
  }
  const unknown = [...new Set([...template.matchAll(/\{([^{}]*)\}/g)].map((match) => match[1]))].filter(
    (word) => !NAME_PLACEHOLDERS.includes(word),
  );
  if (unknown.length > 0) {
    const listed = unknown.map((word) => `{${word}}`).join(", ");
    const use = NAME_PLACEHOLDERS.map((word) => `{${word}}`).join(", ");
    return `Unknown placeholder${unknown.length === 1 ? "" : "s"} ${listed}. Use ${use}.`;
  }
  if (/[{}]/.test(template.replace(/\{[^{}]*\}/g, ""))) return "The file name template has an unmatched brace.";
  return null;
}

/** What the placeholders stand for when one file is saved. */
export type TemplateValues = Record<"name" | "filename" | "language" | "track", string>;

/**
 * The values for a saved value and the file it came from: `filename` is the source's name
 * without its extension, `name` that without a last known language code, `language` the
 * value's unless unknown, `track` the audio track's number (audio only).
 */
export function templateValues(value: SubtitleFileValue | AudioAssetValue, sourcePath: string): TemplateValues {
  const sourceName = fileNameOf(sourcePath);
  const dot = sourceName.lastIndexOf(".");
  const filename = dot > 0 ? sourceName.slice(0, dot) : sourceName;
  return {
    name: splitLanguageSuffix(filename).base,
    filename,
    language: isUndeterminedLanguage(value.language) ? "" : value.language,
    track: value.type === "audio-asset" ? String(value.trackIndex + 1) : "",
  };
}

const MAX_NAME_LENGTH = 150;

/** Trailing dots and spaces, which Windows drops from a name. */
const trimEnd = (name: string) => name.replace(/[. ]+$/, "");

/**
 * A name every file system takes: forbidden and control characters become "_", white space
 * one space, no leading dots, no trailing dots or spaces, at most 150 characters, and a
 * reserved device name gets a leading "_".
 */
export function safeFileName(name: string): string {
  const cleaned = trimEnd(name.replace(NOT_IN_FILE_NAMES, "_").replace(/\s+/g, " ").trim().replace(/^\.+/, ""));
  const cut = trimEnd([...cleaned].slice(0, MAX_NAME_LENGTH).join(""));
  return isReservedDeviceName(cut) ? `_${cut}` : cut;
}

/**
 * The template with each "{word}" replaced by its value ("" for words without one), runs of
 * dots and of white space collapsed, white space, ".", "_" and "-" stripped from both ends,
 * then made safe. "" when nothing is left.
 */
export function buildFileName(template: string, values: Readonly<TemplateValues>): string {
  const filled = template
    .replace(/\{([^{}]*)\}/g, (_, word: string) => (Object.hasOwn(values, word) ? values[word as keyof TemplateValues] : ""))
    .replace(/\.{2,}/g, ".")
    .replace(/\s+/g, " ")
    .replace(/^[\s._-]+|[\s._-]+$/g, "");
  return safeFileName(filled);
}

export const LAST_VARIANT = 1000;

/**
 * The n-th name of "{base}.{extension}" (n from 2): "{base} ({n}).{extension}", with the number
 * before a known language code that ends the base: "Film (2).en.srt".
 */
export function numberedName(base: string, n: number, extension: string): string {
  const { base: stem, language } = splitLanguageSuffix(base);
  return language === "" ? `${base} (${n}).${extension}` : `${stem} (${n}).${language}.${extension}`;
}

/** "{base}.{extension}", then, when asked, its numbered variants 2 to 1000. */
export function candidateNames(base: string, extension: string, numbered: boolean): string[] {
  const names = [`${base}.${extension}`];
  if (numbered) for (let n = 2; n <= LAST_VARIANT; n++) names.push(numberedName(base, n, extension));
  return names;
}
