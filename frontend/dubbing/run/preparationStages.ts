// The stages that make a project ready to speak: the soundtrack, the dialogue, the separated
// stems, the speakers, their voice samples and the translations. Each answers null when its
// work is already done (so a resumed run skips it) or the job that does it; every result is
// committed to the project as soon as it exists.
import { speakerLabel, applyDiarization } from "../speakers";
import { applySubtitleNames, namesLanguage } from "../speakerNames";
import { createDubbingProject } from "../newProject";
import {
  chooseReferenceParts,
  installAutoReference,
  isChosenReference,
  referenceSpan,
  sampleCandidatesFor,
  shortlistSampleCandidates,
  speakerReference,
} from "../voiceSamples";
import type { DubbingProject, DubbingSegment } from "../project";
import type { DubbingRunContext } from "./runContext";

/** The work of a stage that has something to do. */
export type StageJob = () => Promise<void>;
export type StageCheck = (context: DubbingRunContext) => Promise<StageJob | null>;

export const NO_DIALOGUE_MESSAGE = "No dialogue was found to dub. Choose a subtitle file or transcribe the audio.";
export const NO_SPEAKER_MESSAGE = "No speaker could be matched to the dialogue.";

export const missingChosenSampleMessage = (speaker: string): string =>
  `The voice sample chosen for ${speaker} is missing from the project folder. Choose another one.`;
export const noSampleLineWarning = (speaker: string): string => `${speaker} has no line long enough to take a voice from.`;
export const untranslatedWarning = (count: number): string =>
  `${count} ${count === 1 ? "line was" : "lines were"} not translated and will not be dubbed.`;

const exists = async (context: DubbingRunContext, path: string): Promise<boolean> => (await context.host.fileInfo(path)) !== null;

export const mediaStage: StageCheck = async (context) => {
  if (context.project.media && (await exists(context, context.files.separationInput))) return null;
  return async () => {
    const { mediaPath, audioTrackIndex } = context.project;
    const media = await context.host.prepareMedia({ videoPath: mediaPath, audioTrack: audioTrackIndex, projectDir: context.projectDir }, context.signal);
    await context.commit((project) => ({ ...project, media, updatedAt: context.host.now() }));
  };
};

export const dialogueStage: StageCheck = async (context) => {
  if (context.project.segments.length > 0) return null;
  return async () => {
    const project = context.project;
    const cues = await context.host.provideDialogue(project, context.signal, (report) => context.progress(report));
    const { segments } = createDubbingProject({ ...project, cues, now: context.host.now() });
    if (segments.length === 0) throw new Error(NO_DIALOGUE_MESSAGE);
    // An edit that gave the project lines meanwhile wins.
    await context.commit((current) => (current.segments.length > 0 ? current : { ...current, segments, updatedAt: context.host.now() }));
  };
};

export const separateStage: StageCheck = async (context) => {
  const { dialogueStem, backgroundStem } = context.files;
  if ((await exists(context, dialogueStem)) && (await exists(context, backgroundStem))) return null;
  return async () => {
    const { files, host } = context;
    await host.separate(
      { requestId: host.newRequestId(), projectDir: context.projectDir, inputWav: files.separationInput, outDialogue: files.dialogueStem, outBackground: files.backgroundStem },
      context.signal,
      (report) => context.progress(report),
    );
  };
};

export const speakersStage: StageCheck = async (context) => {
  const { speakers, speakersDetected } = context.project;
  if (speakers.length > 0 && speakersDetected !== false) return null;
  return async () => {
    const turns = await context.host.diarize(context.files.dialogueStem, context.signal, (report) => context.progress(report));
    await context.commit((project) => {
      const time = context.host.now();
      const detected = applyDiarization(project, turns, time);
      return applySubtitleNames(detected, namesLanguage(detected), time).project;
    });
    if (context.project.speakers.length === 0) throw new Error(NO_SPEAKER_MESSAGE);
  };
};

/** The speakers with candidate lines whose sample is missing; a chosen sample whose file is gone fails. */
async function speakersNeedingSamples(context: DubbingRunContext): Promise<string[]> {
  const project = context.project;
  const needing: string[] = [];
  for (const speaker of project.speakers) {
    if (sampleCandidatesFor(project, speaker.id).length === 0) continue;
    const reference = speakerReference(project, speaker.id);
    if (reference && (await exists(context, reference.filePath))) continue;
    if (reference && isChosenReference(reference)) throw new Error(missingChosenSampleMessage(speakerLabel(project, speaker.id)));
    needing.push(speaker.id);
  }
  return needing;
}

async function pickSample(context: DubbingRunContext, speakerId: string): Promise<void> {
  const { host, files, projectDir, signal } = context;
  const shortlist = shortlistSampleCandidates(sampleCandidatesFor(context.project, speakerId));
  if (shortlist.length === 0) {
    context.warn(noSampleLineWarning(speakerLabel(context.project, speakerId)));
    return;
  }
  const windows = shortlist.map((candidate) => ({ id: candidate.segmentId, startSec: candidate.startSec, endSec: candidate.endSec }));
  const measured = new Map((await host.measureWindows({ projectDir, dialogueWav: files.dialogueStem, backgroundWav: files.backgroundStem, windows }, signal)).map((row) => [row.id, row]));
  const choice = chooseReferenceParts(
    shortlist.map((candidate) => {
      const row = measured.get(candidate.segmentId);
      return { ...candidate, measurement: row ? { speechDb: row.speechDb, backgroundDb: row.backgroundDb, activeFraction: row.activeFraction } : null };
    }),
  );
  if (!choice) return;
  const id = `ref-${crypto.randomUUID()}`;
  const filePath = files.referenceClip(speakerId, id);
  await host.cutClips({ projectDir, sourceWav: files.dialogueStem, clips: [{ id, parts: choice.parts, outPath: filePath }] }, signal);
  await context.commit((project) =>
    installAutoReference(project, { id, speakerId, filePath, ...referenceSpan(choice.parts), warnings: choice.warnings, source: "auto" }, host.now()),
  );
}

export const referencesStage: StageCheck = async (context) => {
  const needing = await speakersNeedingSamples(context);
  if (needing.length === 0) return null;
  return async () => {
    for (const speakerId of needing) {
      context.throwIfAborted();
      await pickSample(context, speakerId);
    }
  };
};

const needsTranslation = (line: DubbingSegment): boolean => !line.excluded && line.sourceText.trim() !== "" && line.translatedText.trim() === "";

/** The received translations, for lines still without one; a blank answer changes nothing. */
function withTranslations(project: DubbingProject, received: readonly DubbingSegment[], time: number): DubbingProject {
  const byId = new Map(received.map((line) => [line.id, line]));
  let changed = false;
  const segments = project.segments.map((line) => {
    const answer = byId.get(line.id);
    if (!answer || line.translatedText.trim() !== "" || answer.translatedText.trim() === "") return line;
    changed = true;
    return { ...line, translatedText: answer.translatedText, ...(answer.translationAlternatives ? { translationAlternatives: answer.translationAlternatives } : {}) };
  });
  return changed ? { ...project, segments, updatedAt: time } : project;
}

export const translateStage: StageCheck = async (context) => {
  const ids = context.project.segments.filter(needsTranslation).map((line) => line.id);
  if (ids.length === 0) return null;
  return async () => {
    const answer = await context.host.translate(context.project, ids, context.signal, (report) => context.progress(report));
    await context.commit((project) => withTranslations(project, answer.segments, context.host.now()));
    if (answer.failure !== null) throw new Error(answer.failure);
    const left = context.project.segments.filter(needsTranslation).length;
    if (left > 0) context.warn(untranslatedWarning(left));
  };
};
