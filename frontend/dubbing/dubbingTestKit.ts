// Small projects for the dubbing tests.
import type { AudioTrack, VideoFile } from "../media/mediaKinds";
import { newSegment, type DubbingProject, type DubbingSegment, type DubbingSpeaker, type VoiceReference } from "./project";

/** A line with a fixed id; `fields` overrides anything. */
export function line(id: string, startSec: number, endSec: number, fields: Partial<DubbingSegment> = {}): DubbingSegment {
  return { ...newSegment(startSec, endSec, `line ${id}`, ""), id, ...fields };
}

export function speaker(id: string, fields: Partial<DubbingSpeaker> = {}): DubbingSpeaker {
  return { id, referenceId: null, ...fields };
}

export function sample(id: string, speakerId: string, source: "auto" | "user", span: [number, number] = [0, 1], fields: Partial<VoiceReference> = {}): VoiceReference {
  return { id, speakerId, filePath: `/p/references/${speakerId}/${id}.wav`, sourceStartSec: span[0], sourceEndSec: span[1], warnings: [], source, ...fields };
}

export function dubProject(fields: Partial<DubbingProject> = {}): DubbingProject {
  return {
    id: "dub-test",
    schemaVersion: 1,
    mediaPath: "/videos/film.mkv",
    audioTrackIndex: 0,
    sourceLanguage: "en",
    targetLanguage: "de",
    segments: [],
    speakers: [],
    references: [],
    speakerCounter: 0,
    createdAt: 1,
    updatedAt: 1,
    ...fields,
  };
}

/** A take record of `durationSec` seconds. */
export const take = (durationSec = 1): DubbingSegment["generation"] => ({
  fingerprint: "f",
  audioPath: "/p/generated/a.wav",
  durationSec,
  sha256: "0",
  engine: "chatterbox",
  engineVersion: "1",
  createdAt: 1,
});

/** A probed video with these audio tracks. */
export const testVideo = (tracks: AudioTrack[], path = "/videos/film.mkv"): VideoFile =>
  ({ info: { path, filename: path.split("/").pop() }, video_streams: 1, audio_streams: tracks.length, audio_tracks: tracks, subtitle_tracks: [], status: "ready" }) as unknown as VideoFile;
