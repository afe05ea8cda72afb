// The back-end commands of dubbing's media work: preparing the soundtrack, cutting voice
// samples, measuring windows, mixing the dub, detecting speakers and saving the dubbed video.
// Each wrapper is one command call with the table's keys; a failed command fails with its
// sentence. The cancelled sentences are the back end's.
import { listenEvent, type Unlisten } from "../shell/bridge/bridge";
import { commands } from "../shell/commands";
import type {
  ClipPart,
  ClipRequest,
  CutClip,
  EmbedAudio,
  EmbedOptions,
  EmbedSubtitle,
  MeasuredWindow,
  MixPlan,
  MixResult,
  PreparedMedia,
  SpeakerTurn,
  WindowRequest,
} from "../shell/wireTypes.generated";

export type { ClipPart, ClipRequest, CutClip, EmbedAudio, MeasuredWindow, MixPlan, MixResult, PreparedMedia, SpeakerTurn, WindowRequest };
/** The options of a dubbed video's save. */
export type EmbedDubbedOptions = EmbedOptions;

export interface DubbingMixProgress {
  source: string;
  status: string;
  percentage: number | null;
  message: string;
}

export interface DiarizeProgress {
  audio: string;
  message: string;
}

export interface EmbedProgress {
  video: string;
  percentage?: number | null;
  message?: string | null;
}

export const DUBBING_MEDIA_PROGRESS_EVENT = "dubbing-media-progress";
export const DUBBING_MIX_PROGRESS_EVENT = "dubbing-mix-progress";
export const DIARIZE_PROGRESS_EVENT = "diarize-progress";
export const EMBED_PROGRESS_EVENT = "embed-progress";
/** The level the measurement reports for silence. */
export const SILENCE_DB = -120;


export const prepareDubbingMedia = (videoPath: string, audioTrack: number, projectDir: string): Promise<PreparedMedia> =>
  commands.dubbing_prepare_media({ video_path: videoPath, audio_track: audioTrack, project_dir: projectDir });

export const cutDubbingClips = (projectDir: string, sourceWav: string, clips: readonly ClipRequest[]): Promise<CutClip[]> =>
  commands.dubbing_cut_clips({ project_dir: projectDir, source_wav: sourceWav, clips });

export const measureDubbingWindows = (projectDir: string, dialogueWav: string, backgroundWav: string | null, windows: readonly WindowRequest[]): Promise<MeasuredWindow[]> =>
  commands.dubbing_measure_windows({ project_dir: projectDir, dialogue_wav: dialogueWav, background_wav: backgroundWav, windows });

export const cancelDubbingMedia = (projectDir: string): Promise<boolean> => commands.cancel_dubbing_media({ project_dir: projectDir });

export const onDubbingMediaProgress = (handler: (payload: unknown) => void): Promise<Unlisten> => listenEvent(DUBBING_MEDIA_PROGRESS_EVENT, handler);

export const mixDubbedAudio = (plan: MixPlan): Promise<MixResult> => commands.mix_dubbed_audio({ plan });

export const cancelDubbingMix = (source: string): Promise<boolean> => commands.cancel_dubbing_mix({ source });

export const onDubbingMixProgress = (handler: (payload: DubbingMixProgress) => void): Promise<Unlisten> => listenEvent(DUBBING_MIX_PROGRESS_EVENT, handler);

export const diarizeAudio = (audioPath: string, options: { numSpeakers?: number; threshold?: number } = {}): Promise<SpeakerTurn[]> =>
  commands.diarize_audio({ audio_path: audioPath, num_speakers: options.numSpeakers ?? null, threshold: options.threshold ?? null });

export const cancelDiarization = (audioPath: string): Promise<boolean> => commands.cancel_diarization({ audio_path: audioPath });

export const onDiarizeProgress = (handler: (payload: DiarizeProgress) => void): Promise<Unlisten> => listenEvent(DIARIZE_PROGRESS_EVENT, handler);

export const onEmbedProgress = (handler: (payload: EmbedProgress) => void): Promise<Unlisten> => listenEvent(EMBED_PROGRESS_EVENT, handler);

export const embedDubbedAudio = (
  videoPath: string,
  audio: readonly EmbedAudio[],
  keepOriginalAudio: boolean,
  options: EmbedDubbedOptions,
  subtitles: readonly EmbedSubtitle[] = [],
): Promise<string> =>
  commands.embed_dubbed_audio({ video_path: videoPath, audio, keep_original_audio: keepOriginalAudio, subtitles, options });
