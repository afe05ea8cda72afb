// The project screen's operations on many lines or on a speaker's voice: each works out what
// would change on the current project, asks the user with a native question box, hands the edit
// to the screen's `update` (which gives it to the run during a run) and reports the outcome.
import { failureText } from "../shell/bridge/bridge";
import { dialogs } from "../shell/bridge/pageServices";
import { askConfirm } from "../shell/kit/dialogs";
import { fileName } from "../shell/kit";
import { subtitleExtensions } from "../media/mediaKinds";
import { currentLibrarySample, voiceLibraryCopySample, type AddedSample, type LibraryView, type LibraryVoice } from "../voices/voiceLibraryClient";
import type { DubbingHost } from "./dubbingHost";
import { libraryReference, linkedLibraryVoice, linkReferenceToLibrary, nameFromLibraryVoice } from "./libraryLinks";
import { useChosenReference } from "./lineEdits";
import { dubbingCuesFrom, importTranslations } from "./newProject";
import { newReferenceId, type DubbingProject, type ProjectFiles, type VoiceReference } from "./project";
import { readSubtitleCues, type DubbingCue } from "./projectStore";
import type { ProjectEdit } from "./run/runContext";
import { resetSpeakers } from "./speakers";
import { applySubtitleNames, describeNameChanges, namesLanguage } from "./speakerNames";
import { cleanSoundDescriptions } from "./soundDescriptions";
import { applySubtitleFile, tagCuesFrom } from "./subtitleFile";
import { referenceSpan, scoreSampleCandidate, type SampleCandidate } from "./voiceSamples";
import { speakerDisplayName } from "./views";

/** What the operations need of the screen. */
export interface OperationContext {
  /** The screen's current copy, or null before it has loaded. */
  project: () => DubbingProject | null;
  files: () => ProjectFiles | null;
  library: () => LibraryView | null;
  update: (edit: ProjectEdit) => Promise<void>;
  host: Pick<DubbingHost, "projectDir" | "measureWindows" | "cutClips">;
  info: (text: string) => void;
  error: (text: string | null) => void;
  now: () => number;
  readCues?: (path: string) => Promise<DubbingCue[]>;
}

/** "1 line" / "2 lines" with the count, for any pair of forms. */
const count = (n: number, one: string, many: string): string => `${n} ${n === 1 ? one : many}`;

const joinSentences = (parts: readonly (string | false | null | undefined)[]): string => parts.filter((part): part is string => !!part).join(" ");

const MARKED_OUT_OF_DATE = "already spoken will be marked out of date; approved ones are kept until you regenerate them.";

const spokenLinesOf = (project: DubbingProject, speakerId: string): number =>
  project.segments.filter((line) => line.speakerId === speakerId && line.generation !== null).length;

// ---- Sound descriptions ----

export function soundQuestion(leftOut: number, cleaned: number, spoken: number): string {
  return joinSentences([
    leftOut > 0 && `${count(leftOut, "line is", "lines are")} only a sound or a song and will be left out of the dub; the original sound plays there.`,
    cleaned > 0 && `${count(cleaned, "line loses", "lines lose")} the bracketed part and keep their words.`,
    spoken > 0 && `${count(spoken, "line", "lines")} ${MARKED_OUT_OF_DATE}`,
  ]);
}

export async function cleanUpSoundDescriptions(context: OperationContext): Promise<void> {
  const project = context.project();
  if (!project) return;
  const check = cleanSoundDescriptions(project, context.now());
  if (!(await askConfirm("Remove sound descriptions?", soundQuestion(check.leftOut, check.cleaned, check.spoken), "Remove them"))) return;
  let names: string | null = null;
  await context.update((current) => {
    const time = context.now();
    const cleaned = cleanSoundDescriptions(current, time);
    names = null;
    if (current.speakers.length === 0) return cleaned.project;
    const named = applySubtitleNames(cleaned.project, namesLanguage(current), time);
    if (named.project === cleaned.project) return cleaned.project;
    names = describeNameChanges(named);
    return named.project;
  });
  const outcome = `${count(check.leftOut, "line", "lines")} left out, ${check.cleaned} cleaned. A line left out comes back with its “Include in the dub again” button.`;
  context.info(joinSentences([outcome, names]));
}

// ---- Subtitle files ----

async function pickSubtitleFile(project: DubbingProject): Promise<string | null> {
  const picked = await dialogs.open({ multiple: false, defaultPath: project.mediaPath, filters: [{ name: "Subtitles", extensions: [...subtitleExtensions] }] });
  return picked?.[0] ?? null;
}

/** Runs the steps after a file was chosen; their failures become the screen error. */
async function withSubtitleFile(context: OperationContext, work: (project: DubbingProject, path: string, cues: DubbingCue[]) => Promise<void>): Promise<void> {
  const project = context.project();
  if (!project) return;
  const path = await pickSubtitleFile(project);
  if (!path) return;
  context.error(null);
  try {
    const cues = await (context.readCues ?? readSubtitleCues)(path);
    await work(project, path, cues);
  } catch (error) {
    context.error(failureText(error));
  }
}

export const nothingToAddText = (file: string): string =>
  `${file} has nothing to add: no line is a sign or a song in it, and its speaker names (“[GOKU] Hey!”, “GOKU: Hey!”) already match.`;

type SubtitlePreview = ReturnType<typeof applySubtitleFile>;

const namedCount = (preview: SubtitlePreview): number =>
  preview.speakers ? preview.speakers.named + preview.speakers.moved + preview.speakers.added : preview.tagged;

export function subtitleFileQuestion(preview: SubtitlePreview): string {
  const named = namedCount(preview);
  return joinSentences([
    preview.signs > 0 &&
      `${count(preview.signs, "line is a sign or song lyrics", "lines are signs or song lyrics")} in this file and will be left out of the dub; the original sound plays there.`,
    preview.tagged > 0 && `${count(preview.tagged, "line is", "lines are")} named.`,
    preview.retagged > 0 && named === 0 && `The speaker names of ${count(preview.retagged, "line change", "lines change")}; no line changes speaker.`,
    preview.speakers !== null && named > 0 && describeNameChanges(preview.speakers),
    preview.respoken > 0 && `${count(preview.respoken, "line", "lines")} already spoken change voice and will be marked out of date; approved ones are kept until you regenerate them.`,
  ]);
}

export function subtitleFileOutcome(result: SubtitlePreview): string {
  const speakers = result.speakers;
  return joinSentences([
    result.signs > 0 && `${result.signs} sign and song ${result.signs === 1 ? "line" : "lines"} left out.`,
    speakers !== null && describeNameChanges(speakers) + (speakers.added > 0 ? " New speakers get a voice sample on the next Dub." : ""),
    speakers === null && result.tagged > 0 && `${count(result.tagged, "line is", "lines are")} named; the speakers take those names when the dub finds them.`,
  ]);
}

export function useSubtitleFileNames(context: OperationContext): Promise<void> {
  return withSubtitleFile(context, async (project, path, cues) => {
    const file = fileName(path);
    const tagged = tagCuesFrom(cues);
    const preview = applySubtitleFile(project, tagged, context.now());
    if (preview.project === project) {
      context.info(nothingToAddText(file));
      return;
    }
    if (!(await askConfirm(`Use ${file}?`, subtitleFileQuestion(preview), "Use the file"))) return;
    let result = preview;
    await context.update((current) => {
      result = applySubtitleFile(current, tagged, context.now());
      return result.project;
    });
    context.info(subtitleFileOutcome(result));
  });
}

export const replaceTranslationsText = (replaced: number, file: string): string =>
  `${count(replaced, "line has", "lines have")} a translation that ${file} will change. Lines already spoken are marked out of date; approved ones are kept until you regenerate them.`;

export function translationOutcome(filled: number, withoutCue: number, unmatched: number, file: string): string {
  return (
    `${count(filled, "line", "lines")} translated from ${file}. ` +
    `${count(withoutCue, "line has", "lines have")} no subtitle at that time and keep their text; ${count(unmatched, "subtitle matched", "subtitles matched")} no line.`
  );
}

export function importTranslationFile(context: OperationContext): Promise<void> {
  return withSubtitleFile(context, async (project, path, cues) => {
    const file = fileName(path);
    const translated = dubbingCuesFrom(cues);
    const preview = importTranslations(project, translated, context.now());
    if (preview.replaced > 0 && !(await askConfirm("Replace translations?", replaceTranslationsText(preview.replaced, file), "Import translation"))) return;
    let result = preview;
    await context.update((current) => {
      result = importTranslations(current, translated, context.now());
      return result.project;
    });
    context.info(translationOutcome(result.filled, result.withoutCue, result.unmatchedCues, file));
  });
}

// ---- Speakers and voice samples ----

export function detectAgainQuestion(project: DubbingProject): string {
  const spoken = project.segments.filter((line) => line.generation !== null && !line.speakerEdited).length;
  return joinSentences([
    "Speakers are found afresh on the next dub, and voice samples are picked again. Lines you assigned to a speaker, and voice samples you chose, are kept; names given to the other speakers are not.",
    spoken > 0 && `${count(spoken, "line", "lines")} already spoken may be marked out of date if their voice changes; approved ones are kept until you regenerate them.`,
  ]).trim();
}

export async function detectSpeakersAgain(context: OperationContext): Promise<void> {
  const project = context.project();
  if (!project) return;
  if (!(await askConfirm("Detect the speakers again?", detectAgainQuestion(project), "Detect again"))) return;
  await context.update((current) => resetSpeakers(current, context.now()));
}

/** "<speaker> will …" followed by the lines of the speaker already spoken, when there are any. */
function voiceChangeText(head: string, spoken: number): string {
  return spoken > 0 ? `${head} ${count(spoken, "line", "lines")} ${MARKED_OUT_OF_DATE}` : head;
}

export async function useLineAsSample(context: OperationContext, lineId: string): Promise<void> {
  const project = context.project();
  const files = context.files();
  const line = project?.segments.find((entry) => entry.id === lineId);
  const speaker = line?.speakerId ? project?.speakers.find((entry) => entry.id === line.speakerId) : undefined;
  if (!project || !files || !line || !speaker) return;
  const question = voiceChangeText(`${speakerDisplayName(project, speaker)} will speak in the voice of this line.`, spokenLinesOf(project, speaker.id));
  if (!(await askConfirm("Use this line as the voice sample?", question, "Use as voice sample"))) return;
  context.error(null);
  let reference: VoiceReference;
  try {
    const folder = await context.host.projectDir(project.id);
    const candidate: SampleCandidate = { segmentId: line.id, startSec: line.startSec, endSec: line.endSec, speakerConfidence: 1, overlapsOtherSpeaker: false, measurement: null };
    const clip = scoreSampleCandidate(candidate);
    const window = { id: line.id, startSec: clip.clipStartSec, endSec: clip.clipEndSec };
    const signal = new AbortController().signal;
    const measured = await context.host
      .measureWindows({ projectDir: folder, dialogueWav: files.dialogueStem, backgroundWav: files.backgroundStem, windows: [window] }, signal)
      .then((answers) => answers.find((answer) => answer.id === line.id) ?? null)
      .catch(() => null);
    const measurement = measured && { speechDb: measured.speechDb, backgroundDb: measured.backgroundDb, activeFraction: measured.activeFraction };
    const { warnings } = scoreSampleCandidate({ ...candidate, measurement });
    const id = newReferenceId();
    const filePath = files.referenceClip(speaker.id, id);
    const part = { startSec: clip.clipStartSec, endSec: clip.clipEndSec };
    await context.host.cutClips({ projectDir: folder, sourceWav: files.dialogueStem, clips: [{ id, parts: [part], outPath: filePath }] }, signal);
    reference = { id, speakerId: speaker.id, filePath, ...referenceSpan([part]), warnings, source: "user" };
  } catch (error) {
    context.error(failureText(error));
    return;
  }
  await context.update((current) => useChosenReference(current, reference, context.now()));
}

export const FOLDER_NOT_READY = "The project folder is not ready yet. Try again in a moment.";
export const noLibrarySampleText = (name: string): string => `${name} has no voice sample in the library.`;

/** Copies the voice's current sample into the project for the speaker; failures go to the caller. */
export async function useLibraryVoice(context: OperationContext, speakerId: string, voice: LibraryVoice): Promise<void> {
  const sample = currentLibrarySample(voice);
  const files = context.files();
  if (!files) throw new Error(FOLDER_NOT_READY);
  if (!sample) throw new Error(noLibrarySampleText(voice.name));
  const id = newReferenceId();
  const filePath = files.referenceClip(speakerId, id);
  await voiceLibraryCopySample(voice.id, sample.hash, filePath);
  const reference = libraryReference(speakerId, voice, sample, id, filePath);
  await context.update((current) => {
    const time = context.now();
    return nameFromLibraryVoice(useChosenReference(current, reference, time), speakerId, voice.name, time);
  });
}

export async function useNewerSample(context: OperationContext, speakerId: string): Promise<void> {
  const project = context.project();
  const speaker = project?.speakers.find((entry) => entry.id === speakerId);
  const reference = speaker && project?.references.find((entry) => entry.id === speaker.referenceId);
  const voice = reference ? linkedLibraryVoice(reference, context.library()) : null;
  if (!project || !speaker || !voice) return;
  const head = `${speakerDisplayName(project, speaker)} will speak from ${voice.name}'s current sample in the voice library.`;
  if (!(await askConfirm("Use the newer sample?", voiceChangeText(head, spokenLinesOf(project, speakerId)), "Use newer sample"))) return;
  context.error(null);
  try {
    await useLibraryVoice(context, speakerId, voice);
  } catch (error) {
    context.error(failureText(error));
  }
}

/** Names the speaker after the saved voice and links its sample when that became the voice's speaking sample. */
export function afterSaveToLibrary(context: OperationContext, speakerId: string, sample: VoiceReference | null, added: AddedSample): Promise<void> {
  return context.update((current) => {
    const time = context.now();
    const named = nameFromLibraryVoice(current, speakerId, added.voice.name, time);
    if (!sample || !added.speaking) return named;
    return linkReferenceToLibrary(named, sample.id, { voiceId: added.voice.id, sampleHash: added.hash, name: added.voice.name }, time);
  });
}
