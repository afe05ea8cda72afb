// Speaker names in subtitle text ("[ANNA] Hello.", "ANNA: Hello.") and how a project's speakers
// and lines take them. A bracket that is all a cue says is a sound caption ("[DOOR SLAMS]"), so
// a word seen that way is never a name; a name seen only before words on the same line counts
// once enough cues show it.
import { overlapSec } from "./lineTiming";
import type { DubbingProject, DubbingSegment, DubbingSpeaker, VoiceReference } from "./project";
import { speakerIdFor } from "./speakers";
import { isChosenReference, referenceParts } from "./voiceSamples";

export const GROUP_WORDS: ReadonlySet<string> = new Set([
  "ALL",
  "BOTH",
  "EVERYONE",
  "EVERYBODY",
  "TOGETHER",
  "CROWD",
  "OTHERS",
  "GROUP",
  "CHORUS",
  "VARIOUS",
  "ALL TOGETHER",
  "HERKES",
  "HEPSİ",
  "HEPSI",
  "İKİSİ",
  "IKISI",
  "İKİSİ DE",
  "IKISI DE",
  "KALABALIK",
  "HEP BİRLİKTE",
  "HEP BIRLIKTE",
]);

/** A name seen only before words on its line counts when at least this many cues show it. */
export const INLINE_NAME_MIN_CUES = 3;
/** Shares of its tagged lines a name must hold of a detected speaker, and that speaker of the name's. */
export const TAG_SHARE_OF_SPEAKER = 0.6;
export const SPEAKER_SHARE_OF_TAG = 0.5;

export type SpeakerNameForm = "whole" | "inline" | "own-line" | "label";

export interface SpeakerNameHit {
  key: string;
  name: string;
  form: SpeakerNameForm;
}

const NAME = String.raw`\p{Lu}[\p{Lu}\p{N} '.#&\-]{0,30}?`;
const BRACKET_NAME = /^[^\S\n]*-?[^\S\n]*[[［]([^[\]［］\n]{1,40})[\]］](.*)$/gmu;
const LABEL = new RegExp(String.raw`^[^\S\n]*-?[^\S\n]*(${NAME})[^\S\n]*:(?=\s|$)`, "gmu");
const BRACKETED_PART = /\[[^[\]]*\]|［[^［］]*］/gu;
const LIST_OF_PEOPLE = /[,&+/]|\s(?:AND|VE)\s/u;
const LOWER_CASE = /\p{Ll}/u;
const CAPITALS = /\p{Lu}/gu;
const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;
const DIGIT = /\p{N}/u;
export const MUSIC_NOTE = /[♪♫♬]/u;
const WHITE_SPACE_RUN = /\s+/gu;

const collapse = (text: string): string => text.replace(WHITE_SPACE_RUN, " ").trim();

/** White space collapsed, trimmed and upper-cased by English rules. */
export function nameKey(text: string): string {
  return collapse(text).toLocaleUpperCase("en");
}

export const capitalCount = (text: string): number => text.match(CAPITALS)?.length ?? 0;

export function looksLikeSpeakerName(name: string): boolean {
  const trimmed = name.trim();
  if (LOWER_CASE.test(trimmed) || capitalCount(trimmed) < 2) return false;
  const key = nameKey(trimmed);
  return !GROUP_WORDS.has(key) && !LIST_OF_PEOPLE.test(key);
}

const speaks = (line: string): boolean => LETTER_OR_DIGIT.test(line) && !MUSIC_NOTE.test(line);

/** The text says nothing beyond its bracketed parts. */
const isWholeBracket = (text: string): boolean => !text.replace(BRACKETED_PART, " ").split("\n").some(speaks);

/** The names one cue or line text shows, brackets first, then labels, each in text order. */
export function findSpeakerNames(text: string): SpeakerNameHit[] {
  const hits: SpeakerNameHit[] = [];
  const whole = isWholeBracket(text);
  for (const [, name, rest] of text.matchAll(BRACKET_NAME)) {
    if (!looksLikeSpeakerName(name)) continue;
    const form: SpeakerNameForm = whole ? "whole" : LETTER_OR_DIGIT.test(rest) ? "inline" : "own-line";
    hits.push({ key: nameKey(name), name: collapse(name), form });
  }
  for (const [, name] of text.matchAll(LABEL)) {
    if (looksLikeSpeakerName(name)) hits.push({ key: nameKey(name), name: collapse(name), form: "label" });
  }
  return hits;
}

/** The keys that are speaker names across a whole document. */
export function speakerNamesOf(texts: Iterable<string>): Set<string> {
  const whole = new Set<string>();
  const strong = new Set<string>();
  const inline = new Map<string, number>();
  for (const text of texts) {
    const inlineHere = new Set<string>();
    for (const hit of findSpeakerNames(text)) {
      if (hit.form === "whole") whole.add(hit.key);
      else if (hit.form === "inline") inlineHere.add(hit.key);
      else strong.add(hit.key);
    }
    for (const key of inlineHere) inline.set(key, (inline.get(key) ?? 0) + 1);
  }
  const names = new Set<string>();
  for (const key of [...strong, ...inline.keys()]) {
    if (!whole.has(key) && (strong.has(key) || (inline.get(key) ?? 0) >= INLINE_NAME_MIN_CUES)) names.add(key);
  }
  return names;
}

/** The one name among `names` the text shows (as written at its last hit); none for zero or several. */
export function speakerTagOf(text: string, names: ReadonlySet<string> = speakerNamesOf([text])): string | undefined {
  const hits = findSpeakerNames(text).filter((hit) => names.has(hit.key));
  if (hits.length === 0 || hits.some((hit) => hit.key !== hits[0].key)) return undefined;
  return hits[hits.length - 1].name;
}

/** Each text's tag, the names found over all texts at once. */
export function speakerTagsOf(texts: readonly string[]): (string | undefined)[] {
  const names = speakerNamesOf(texts);
  return texts.map((text) => speakerTagOf(text, names));
}

/** The language's case rules, or the root rules for a code the runtime refuses as a locale. */
function caseLocale(language: string): string | undefined {
  try {
    "i".toLocaleUpperCase(language);
    return language;
  } catch {
    return undefined;
  }
}

const lowerIn = (text: string, locale: string | undefined): string => text.toLocaleLowerCase(locale);

/** "İSTANBUL" in Turkish gives "İstanbul": each word lower-cased and its first letter capitalised; words with digits stay. */
export function titleCaseName(name: string, language: string): string {
  const locale = caseLocale(language);
  return name
    .trim()
    .split(/\s+/u)
    .filter((word) => word !== "")
    .map((word) => {
      if (DIGIT.test(word)) return word;
      const [first = "", ...rest] = Array.from(lowerIn(word, locale));
      return (/\p{L}/u.test(first) ? first.toLocaleUpperCase(locale) : first) + rest.join("");
    })
    .join(" ");
}

/** The language names are written in: the source's when any line has source text. */
export function namesLanguage(project: DubbingProject): string {
  return project.segments.some((line) => line.sourceText.trim() !== "") ? project.sourceLanguage : project.targetLanguage;
}

export interface NameChanges {
  named: number;
  moved: number;
  added: number;
}

interface TagGroup {
  key: string;
  name: string;
  lines: DubbingSegment[];
  speaker: string | null;
}

interface Pair {
  group: TagGroup;
  speakerId: string;
  shared: number;
}

function groupTaggedLines(tagged: readonly DubbingSegment[]): TagGroup[] {
  const groups = new Map<string, TagGroup>();
  for (const line of tagged) {
    const key = nameKey(line.speakerTag ?? "");
    const group = groups.get(key) ?? { key, name: line.speakerTag ?? "", lines: [], speaker: null };
    group.lines.push(line);
    groups.set(key, group);
  }
  return [...groups.values()];
}

/** The (name, speaker) pairs whose shares let the name take the speaker, strongest first. */
function candidatePairs(groups: readonly TagGroup[], tagged: readonly DubbingSegment[], speakers: ReadonlySet<string>): Pair[] {
  const perSpeaker = new Map<string, number>();
  for (const line of tagged) if (line.speakerId !== null) perSpeaker.set(line.speakerId, (perSpeaker.get(line.speakerId) ?? 0) + 1);
  const pairs: Pair[] = [];
  for (const group of groups) {
    const shared = new Map<string, number>();
    for (const line of group.lines) if (line.speakerId !== null) shared.set(line.speakerId, (shared.get(line.speakerId) ?? 0) + 1);
    for (const [speakerId, count] of shared) {
      if (!speakers.has(speakerId)) continue;
      if (count / (perSpeaker.get(speakerId) ?? 1) >= TAG_SHARE_OF_SPEAKER && count / group.lines.length >= SPEAKER_SHARE_OF_TAG) pairs.push({ group, speakerId, shared: count });
    }
  }
  const byText = (a: string, b: string): number => (a < b ? -1 : a > b ? 1 : 0);
  return pairs.sort((a, b) => b.shared - a.shared || byText(a.speakerId, b.speakerId) || byText(a.group.key, b.group.key));
}

/** Gives each name of the subtitles one speaker: by an existing name first, then by shared lines. */
function matchGroups(groups: readonly TagGroup[], pairs: readonly Pair[], speakers: readonly DubbingSpeaker[], language: string): void {
  const locale = caseLocale(language);
  const taken = new Set<string>();
  for (const group of groups) {
    const wanted = lowerIn(titleCaseName(group.name, language), locale);
    const match = speakers.find((speaker) => !taken.has(speaker.id) && speaker.characterName !== undefined && lowerIn(speaker.characterName.trim(), locale) === wanted);
    if (match) {
      group.speaker = match.id;
      taken.add(match.id);
    }
  }
  for (const pair of pairs) {
    if (pair.group.speaker !== null || taken.has(pair.speakerId)) continue;
    pair.group.speaker = pair.speakerId;
    taken.add(pair.speakerId);
  }
}

/** Gives the speakers the names the lines' subtitle tags show, and the lines to the person named. */
export function applySubtitleNames(project: DubbingProject, language: string, time: number): NameChanges & { project: DubbingProject } {
  const tagged = project.segments.filter((line) => line.speakerTag && !line.speakerEdited && !line.excluded);
  if (tagged.length === 0) return { project, named: 0, moved: 0, added: 0 };
  const groups = groupTaggedLines(tagged);
  matchGroups(groups, candidatePairs(groups, tagged, new Set(project.speakers.map((speaker) => speaker.id))), project.speakers, language);

  let counter = project.speakerCounter;
  const added: DubbingSpeaker[] = [];
  const unmatched = groups.filter((group) => group.speaker === null).sort((a, b) => a.lines[0].startSec - b.lines[0].startSec);
  for (const group of unmatched) {
    counter += 1;
    group.speaker = speakerIdFor(counter);
    added.push({ id: group.speaker, referenceId: null, characterName: titleCaseName(group.name, language) });
  }

  let named = 0;
  const nameOf = new Map(groups.filter((group) => !unmatched.includes(group)).map((group) => [group.speaker, group.name]));
  let speakers = project.speakers.map((speaker) => {
    const name = nameOf.get(speaker.id);
    if (name === undefined || (speaker.characterName ?? "").trim() !== "") return speaker;
    named += 1;
    return { ...speaker, characterName: titleCaseName(name, language) };
  });
  speakers = [...speakers, ...added];

  let moved = 0;
  const movedAway: DubbingSegment[] = [];
  const speakerOfLine = new Map<DubbingSegment, string>();
  for (const group of groups) for (const line of group.lines) speakerOfLine.set(line, group.speaker as string);
  let linesChanged = false;
  const segments = project.segments.map((line) => {
    const speakerId = speakerOfLine.get(line);
    if (speakerId === undefined) return line;
    if (line.speakerId === speakerId) {
      if (line.speakerConfidence === 1) return line;
      linesChanged = true;
      return { ...line, speakerConfidence: 1 };
    }
    moved += 1;
    linesChanged = true;
    movedAway.push(line);
    return { ...line, speakerId, speakerConfidence: 1, overlapsOtherSpeaker: false };
  });

  const dropped = new Set(project.references.filter((reference) => mayHoldAnotherVoice(reference, movedAway)).map((reference) => reference.id));
  speakers = speakers.map((speaker) => (speaker.referenceId !== null && dropped.has(speaker.referenceId) ? { ...speaker, referenceId: null } : speaker));
  const chosen = new Set(project.references.filter((reference) => !dropped.has(reference.id) && isChosenReference(reference)).map((reference) => reference.id));
  const used = new Set(segments.map((line) => line.speakerId));
  const remaining = speakers.filter((speaker) => used.has(speaker.id) || (speaker.referenceId !== null && chosen.has(speaker.referenceId)));
  const remainingIds = new Set(remaining.map((speaker) => speaker.id));
  const references = project.references.filter((reference) => !dropped.has(reference.id) && (remainingIds.has(reference.speakerId) || chosen.has(reference.id)));

  const changes = { named, moved, added: added.length };
  const changed = named + moved + added.length > 0 || dropped.size > 0 || remaining.length < speakers.length || linesChanged;
  if (!changed) return { project, ...changes };
  return { project: { ...project, segments, speakers: remaining, references, speakerCounter: counter, updatedAt: time }, ...changes };
}

/** A sample the run picked from dialogue that overlaps a line that left its speaker may hold the other voice. */
function mayHoldAnotherVoice(reference: VoiceReference, movedAway: readonly DubbingSegment[]): boolean {
  if (reference.source !== "auto" || reference.library) return false;
  const parts = referenceParts(reference);
  return movedAway.some((line) => line.speakerId === reference.speakerId && parts.some((part) => overlapSec(part, line) > 0));
}

const counted = (count: number, one: string, many: string): string => `${count} ${count === 1 ? one : many}`;

/** The summary of what `applySubtitleNames` did. */
export function describeNameChanges({ named, moved, added }: NameChanges): string {
  const parts: string[] = [];
  if (named > 0) parts.push(`${counted(named, "speaker takes its name", "speakers take their names")} from the subtitles`);
  if (added > 0) parts.push(`${added} new ${added === 1 ? "speaker" : "speakers"} for people speaker detection had mixed with others`);
  if (moved > 0) parts.push(`${counted(moved, "line goes", "lines go")} to the person the subtitles name`);
  return parts.length === 0 ? "The speakers already match the names in the subtitles." : `${parts.join("; ")}.`;
}
