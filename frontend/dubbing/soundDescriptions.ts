// Sound descriptions in subtitle text ("[door slams]", "(sighs)", lines of music notes) and the
// speaker labels before a line ("ANNA: Hello.") are never spoken: they are cut from a line's
// texts, and a line that is nothing but sounds is left out of the dub.
import type { DubbingProject, DubbingSegment } from "./project";
import { capitalCount, MUSIC_NOTE, speakerNamesOf, speakerTagOf } from "./speakerNames";

const LONG_BRACKETED_PART = /\[[^[\]]{0,300}\]|［[^［］]{0,300}］/gu;
const LEADING_ASIDE = /^[^\S\n]*[(（][^)）\n]*[)）]/u;
const TRAILING_ASIDE = /[(（][^)）\n]*[)）]\s*$/u;
const LEADING_LABEL = /^\s*(?:(-)\s*)?(\p{Lu}[\p{Lu}\p{N} '.#&\-]{0,30}?)\s*:(?=\s|$)/u;
const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;
const WHITE_SPACE_RUN = /\s+/gu;

/** One line without its asides, its speaker label and anything but sounds. */
export function cleanSoundLine(line: string): string {
  if (MUSIC_NOTE.test(line)) return "";
  let text = line;
  for (let before = ""; before !== text; ) {
    before = text;
    text = text.replace(LEADING_ASIDE, " ").replace(TRAILING_ASIDE, " ");
  }
  const label = LEADING_LABEL.exec(text);
  if (label && capitalCount(label[2]) >= 2) text = (label[1] ? "- " : "") + text.slice(label[0].length);
  text = text.replace(WHITE_SPACE_RUN, " ").trim();
  return LETTER_OR_DIGIT.test(text) ? text : "";
}

/** The text without bracketed captions, asides, labels and lines of sounds. */
export function removeSoundDescriptions(text: string): string {
  return text
    .replace(LONG_BRACKETED_PART, " ")
    .split("\n")
    .map(cleanSoundLine)
    .filter((line) => line !== "")
    .join("\n");
}

/** The text as cleaning would leave it if it had no sounds: white space collapsed per line, empty lines dropped. */
function tidied(text: string): string {
  return text
    .split("\n")
    .map((line) => line.replace(WHITE_SPACE_RUN, " ").trim())
    .filter((line) => line !== "")
    .join("\n");
}

/** The text a line is known by: its source text, else its translation. */
const mainText = (line: DubbingSegment): string => (line.sourceText.trim() !== "" ? line.sourceText : line.translatedText);

export interface SoundCleanUp {
  project: DubbingProject;
  leftOut: number;
  cleaned: number;
  spoken: number;
}

/** Cuts sound descriptions from every line the user has not reviewed; lines of sounds alone are left out. */
export function cleanSoundDescriptions(project: DubbingProject, time: number): SoundCleanUp {
  // The document's names are needed only for a cleaned line without a tag of its own.
  let names: Set<string> | null = null;
  const documentNames = (): Set<string> => (names ??= speakerNamesOf(project.segments.map(mainText)));
  let leftOut = 0;
  let cleaned = 0;
  let spoken = 0;
  const segments = project.segments.map((line) => {
    if (line.excluded || line.soundReviewed) return line;
    const source = removeSoundDescriptions(line.sourceText);
    const translated = removeSoundDescriptions(line.translatedText);
    const main = mainText(line);
    if (main.trim() !== "" && (line.sourceText.trim() !== "" ? source : translated) === "") {
      leftOut += 1;
      if (line.generation) spoken += 1;
      return { ...line, excluded: true as const };
    }
    if (source === tidied(line.sourceText) && translated === tidied(line.translatedText)) return line;
    cleaned += 1;
    if (line.generation) spoken += 1;
    const speakerTag = line.speakerTag ?? speakerTagOf(main, documentNames());
    return { ...line, sourceText: source, translatedText: translated, ...(speakerTag !== undefined ? { speakerTag } : {}) };
  });
  if (leftOut + cleaned === 0) return { project, leftOut, cleaned, spoken };
  return { project: { ...project, segments, updatedAt: time }, leftOut, cleaned, spoken };
}
