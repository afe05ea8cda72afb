// The editor's player asks the back end for audio the web view can play and for the waveform
// peaks of a media file's first audio stream.
import { commands } from "../shell/commands";
import type { AudioWaveform } from "../shell/wireTypes.generated";


export const AUDIO_PREPARE_PROGRESS = "audio-prepare-progress";

/** The payload of "audio-prepare-progress" (sent only while the audio is re-encoded). */
export interface AudioPrepareProgress {
  videoPath: string;
  percent: number;
}

/** One peak byte (0–255) per 1/peaksPerSecond seconds of the first audio stream. */
export type { AudioWaveform };

export interface PlaybackAudioRequest {
  path: string;
  /** The record's audio codec, as ffprobe names it. */
  audioCodec: string;
  /** The media duration, for the percentage. */
  duration: number;
  /** Always re-encode, for audio the web view failed to play. */
  reencode: boolean;
}

/** `extract_audio_for_playback`: answers the path of the (cached) playable audio file. */
export const extractAudioForPlayback = (request: PlaybackAudioRequest): Promise<string> =>
  commands.extract_audio_for_playback({ video_path: request.path, audio_codec: request.audioCodec, duration: request.duration, reencode: request.reencode });

export const audioWaveform = (path: string): Promise<AudioWaveform> => commands.audio_waveform({ video_path: path });
