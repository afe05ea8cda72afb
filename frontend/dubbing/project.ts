// The dubbing project record: the lines to be spoken with their timing, texts and speakers, the
// voice sample of each speaker, the spoken takes, what is known of the soundtrack and the last
// mix. A project is an immutable value: a change makes a new record with `updatedAt` set, and
// an operation that changes nothing hands back the very same record.
import { newId } from "../subtitles/subtitleBlock";
import type { DubbingLine, DubbingProjectText } from "./translation/dubbingTranslation";

/** The only file format this version reads and writes. */
export const DUBBING_SCHEMA_VERSION = 1;

/** One spoken take of a line. */
export interface LineGeneration {
  fingerprint: string;
  audioPath: string;
  durationSec: number;
  sha256: string;
  engine: string;
  engineVersion: string;
  /** Tempo factor the mix applies, 1 to 1.15; a missing value reads as 1. */
  stretch?: number;
  createdAt: number;
}

/** One line to be spoken. */
export interface DubbingSegment extends DubbingLine {
  speakerTag?: string;
  speakerId: string | null;
  speakerConfidence: number;
  overlapsOtherSpeaker: boolean;
  speakerEdited: boolean;
  approved: boolean;
  lastFailure: string | null;
  generation: LineGeneration | null;
  excluded?: true;
  soundReviewed?: true;
}

export interface DubbingSpeaker {
  id: string;
  referenceId: string | null;
  characterName?: string;
  nameCleared?: true;
}

export interface ReferencePart {
  startSec: number;
  endSec: number;
}

export interface LibraryLink {
  voiceId: string;
  sampleHash: string;
  name: string;
}

export type ReferenceSource = "auto" | "user";

/** A voice sample a speaker is spoken in. */
export interface VoiceReference {
  id: string;
  speakerId: string;
  filePath: string;
  sourceStartSec: number;
  sourceEndSec: number;
  parts?: ReferencePart[];
  warnings: string[];
  source: ReferenceSource;
  library?: LibraryLink;
}

export type ChannelLayout = "mono" | "stereo" | "surround51" | "surround51_side";

export interface PreparedMediaInfo {
  durationSec: number;
  channelLayout: ChannelLayout;
}

export interface MixRecord {
  fingerprint: string;
  path: string;
}

export interface DubbingProject extends DubbingProjectText<DubbingSegment> {
  id: string;
  schemaVersion: number;
  mediaPath: string;
  audioTrackIndex: number;
  sourceLanguage: string;
  targetLanguage: string;
  segments: DubbingSegment[];
  speakers: DubbingSpeaker[];
  references: VoiceReference[];
  speakerCounter: number;
  createdAt: number;
  updatedAt: number;
  media?: PreparedMediaInfo;
  speakersDetected?: boolean;
  mix?: MixRecord;
}

export const newProjectId = (): string => newId("dub");
export const newSegmentId = (): string => newId("seg");
export const newReferenceId = (): string => newId("ref");

/** A fresh line with no speaker, take or failure; `speakerTag` only when a tag is given. */
export function newSegment(startSec: number, endSec: number, sourceText: string, translatedText: string, speakerTag?: string): DubbingSegment {
  return {
    id: newSegmentId(),
    startSec,
    endSec,
    sourceText,
    translatedText,
    ...(speakerTag !== undefined ? { speakerTag } : {}),
    speakerId: null,
    speakerConfidence: 0,
    overlapsOtherSpeaker: false,
    speakerEdited: false,
    approved: false,
    lastFailure: null,
    generation: null,
  };
}

/** The fixed paths inside a project folder. */
export interface ProjectFiles {
  separationInput: string;
  transcript: string;
  dialogueStem: string;
  backgroundStem: string;
  mix: string;
  referenceClip: (speakerId: string, referenceId: string) => string;
  generatedLine: (speakerId: string, segmentId: string, fingerprint: string, stamp: string) => string;
}

/**
 * The paths of the project folder `folder`: its trailing separators dropped, the parts joined
 * by "\" when the folder is written with backslashes, else by "/".
 */
export function projectFiles(folder: string): ProjectFiles {
  const separator = folder.includes("\\") ? "\\" : "/";
  const root = folder.replace(/[\\/]+$/, "");
  const at = (...parts: string[]): string => [root, ...parts].join(separator);
  return {
    separationInput: at("source", "separation_input.wav"),
    transcript: at("source", "transcript.srt"),
    dialogueStem: at("stems", "dialogue.wav"),
    backgroundStem: at("stems", "background.wav"),
    mix: at("mix", "dub.flac"),
    referenceClip: (speakerId, referenceId) => at("references", speakerId, `${referenceId}.wav`),
    generatedLine: (speakerId, segmentId, fingerprint, stamp) => at("generated", speakerId, `${segmentId}-${fingerprint}-${stamp}.wav`),
  };
}
