// The New dubbing dialog's choices and what they lead to: the track and languages a probed
// video suggests, when a project can be created, creating it, and the rights notice the user
// confirms once.
import { readSetting, writeSetting } from "../shell/settingsStore";
import { fileName } from "../shell/kit/format";
import { defaultAudioTrackIndex, trackLanguage } from "../media/audioTracks";
import type { VideoFile } from "../media/mediaKinds";
import { createDubbingProject } from "./newProject";
import type { DubbingProject } from "./project";
import { readSubtitleCues, saveDubbingProject } from "./projectStore";

export const RIGHTS_KEY = "dubbing_rights_acknowledged";

export const hasAcknowledgedDubbingRights = (): boolean => readSetting(RIGHTS_KEY, "") === "1";
export const acknowledgeDubbingRights = (): void => writeSetting(RIGHTS_KEY, "1");

export const RIGHTS_TITLE = "Use voices and recordings you have the right to use";
// Only the text of lines translated with AI leaves the computer (for the user's own provider):
// the notice says so rather than claiming that nothing does.
export const RIGHTS_TEXT =
  "Dubbing copies the voices in your video. You are responsible for having the rights and permission to use the video and the voices in it. Do not present a dub as an authentic performance by the original actor. Every dubbed clip carries an inaudible watermark. Nothing leaves this computer except the text of lines translated with AI, which goes to your own AI provider.";

export type DialogueSource = "transcribe" | "subtitle";
export type TranslationSource = "ai" | "file";

export interface NewDubbingChoices {
  video: VideoFile | null;
  audioTrack: number;
  sourceLanguage: string;
  targetLanguage: string;
  dialogue: DialogueSource;
  dialogueFile: string | null;
  translation: TranslationSource;
  translationFile: string | null;
  rightsTicked: boolean;
}

export const INITIAL_CHOICES: NewDubbingChoices = Object.freeze({
  video: null,
  audioTrack: 0,
  sourceLanguage: "en",
  targetLanguage: "es",
  dialogue: "transcribe",
  dialogueFile: null,
  translation: "ai",
  translationFile: null,
  rightsTicked: false,
});

export const noAudioTrackMessage = (path: string): string => `${fileName(path)} has no audio track to dub.`;

/** The choices a probed video brings: its default track, its language, and a dub language that differs. */
export function choicesForVideo(choices: NewDubbingChoices, video: VideoFile): NewDubbingChoices {
  if (video.audio_tracks.length === 0) throw new Error(noAudioTrackMessage(video.info.path));
  const audioTrack = defaultAudioTrackIndex(video.audio_tracks);
  const sourceLanguage = trackLanguage(video.audio_tracks[audioTrack]) || "en";
  const targetLanguage = choices.targetLanguage === sourceLanguage ? (sourceLanguage === "en" ? "es" : "en") : choices.targetLanguage;
  return { ...choices, video, audioTrack, sourceLanguage, targetLanguage };
}

/** Whether "Create dubbing" may be pressed. */
export function canCreate(choices: NewDubbingChoices, acknowledged: boolean): boolean {
  return (
    choices.video !== null &&
    choices.sourceLanguage !== choices.targetLanguage &&
    (choices.dialogue === "transcribe" || choices.dialogueFile !== null) &&
    (choices.translation === "ai" || choices.translationFile !== null) &&
    (acknowledged || choices.rightsTicked)
  );
}

/** Reads the chosen files, makes the project and saves it; nothing is saved on a failure. */
export async function createFromChoices(choices: NewDubbingChoices): Promise<DubbingProject> {
  if (!choices.video) throw new Error("Choose a video first.");
  const cues = choices.dialogue === "subtitle" && choices.dialogueFile ? await readSubtitleCues(choices.dialogueFile) : [];
  const translatedCues = choices.translation === "file" && choices.translationFile ? await readSubtitleCues(choices.translationFile) : [];
  const project = createDubbingProject({
    mediaPath: choices.video.info.path,
    audioTrackIndex: choices.audioTrack,
    sourceLanguage: choices.sourceLanguage,
    targetLanguage: choices.targetLanguage,
    cues,
    translatedCues,
  });
  await saveDubbingProject(project);
  return project;
}
