// The page's one way into the voice library: a wrapper per back-end command with its answer
// record, the labels of voice origins, and the pure functions the voice views share (search,
// ranking for a speaker, backup state, pack file names).
import { commands } from "../shell/commands";
import type {
  AddSampleRequest,
  AddedSample,
  Cast,
  ExportResult,
  ExportSelection,
  ImportResult,
  LibraryView,
  LibraryVoice,
  PackSummary,
  VoiceEdit,
} from "../shell/wireTypes.generated";

/**
 * The library's records as the back end answers and receives them. A sample's `path` is in a
 * listing only; an addition answers the voice as stored (its samples carry no path) and the
 * added hash. In a `VoiceEdit` a field left out stays as it is, and `castIds: []` leaves
 * every cast. A `PackSummary` lists the pack's cast names.
 */
export type {
  AddSampleRequest,
  AddedSample,
  ExportResult,
  ExportSelection,
  ImportResult,
  LibrarySample,
  LibraryView,
  LibraryVoice,
  PackSummary,
  PackVoice,
  VoiceEdit,
} from "../shell/wireTypes.generated";
export type LibraryCast = Cast;
export type VoiceOrigin = LibraryVoice["origin"];

export const VOICE_PACK_EXTENSION = "voicepack";

export const VOICE_ORIGIN_LABELS: Readonly<Record<VoiceOrigin, string>> = {
  own: "My own voice",
  consented: "Someone who agreed to it",
  "from-video": "Cut from a video",
};

export const VOICE_ORIGIN_OPTIONS: readonly { value: VoiceOrigin; label: string }[] = (Object.keys(VOICE_ORIGIN_LABELS) as VoiceOrigin[]).map(
  (value) => ({ value, label: VOICE_ORIGIN_LABELS[value] }),
);

export const voiceLibraryList = (): Promise<LibraryView> => commands.voice_library_list();

export const voiceLibraryAddSample = (sourcePath: string, request: AddSampleRequest): Promise<AddedSample> =>
  commands.voice_library_add_sample({ source_path: sourcePath, request });

export async function voiceLibraryEditVoice(edit: VoiceEdit): Promise<void> {
  await commands.voice_library_edit_voice({ edit });
}

export async function voiceLibraryRemoveSample(voiceId: string, hash: string): Promise<void> {
  await commands.voice_library_remove_sample({ voice_id: voiceId, hash });
}

export async function voiceLibraryDeleteVoice(voiceId: string): Promise<void> {
  await commands.voice_library_delete_voice({ voice_id: voiceId });
}

/** Saves a cast under its id, or as a new cast when the id is null; answers the cast as stored. */
export const voiceLibrarySaveCast = (castId: string | null, name: string, voiceIds: readonly string[]): Promise<LibraryCast> =>
  commands.voice_library_save_cast({ cast_id: castId, name, voice_ids: voiceIds });

export async function voiceLibraryDeleteCast(castId: string): Promise<void> {
  await commands.voice_library_delete_cast({ cast_id: castId });
}

/** Copies a library sample to a WAV file inside a dubbing project. */
export async function voiceLibraryCopySample(voiceId: string, hash: string, destination: string): Promise<void> {
  await commands.voice_library_copy_sample({ voice_id: voiceId, hash, destination });
}

export const voiceLibraryExport = (selection: ExportSelection, destination: string): Promise<ExportResult> =>
  commands.voice_library_export({ selection, destination });

export const voiceLibraryInspectPack = (path: string): Promise<PackSummary> => commands.voice_library_inspect_pack({ path });

export const voiceLibraryImport = (path: string): Promise<ImportResult> => commands.voice_library_import({ path });

/** A count in plain digits with the noun, plural for every count but 1. */
export const counted = (n: number, noun: string): string => `${n} ${n === 1 ? noun : `${noun}s`}`;

/** The sample that speaks for the voice, else its first sample, else none. */
export function currentLibrarySample<S extends { hash: string }>(voice: { speakingSample: string; samples: readonly S[] }): S | null {
  return voice.samples.find((sample) => sample.hash === voice.speakingSample) ?? voice.samples[0] ?? null;
}

/** The form names are compared in: without accents or other marks, lower-case, trimmed. */
export function searchKey(text: string): string {
  return text.normalize("NFKD").replace(/\p{M}/gu, "").toLowerCase().trim();
}

/** The voices (order kept) whose name matches the query, or that belong to a cast whose name does. */
export function filterVoices(library: LibraryView, voices: readonly LibraryVoice[], query: string): LibraryVoice[] {
  const key = searchKey(query);
  if (key === "") return [...voices];
  const castMembers = new Set(library.casts.filter((cast) => searchKey(cast.name).includes(key)).flatMap((cast) => cast.voiceIds));
  return voices.filter((voice) => searchKey(voice.name).includes(key) || castMembers.has(voice.id));
}

/**
 * The library's voices for a speaker: a voice named like the speaker first, then the members of
 * the cast, then the rest, each group by name. With a cast given, only the first two groups.
 */
export function voicesForSpeaker(library: LibraryView, speakerName: string, castId: string | null): LibraryVoice[] {
  const speakerKey = searchKey(speakerName);
  const members = new Set(castId === null ? [] : (library.casts.find((cast) => cast.id === castId)?.voiceIds ?? []));
  const rank = (voice: LibraryVoice) => (speakerKey !== "" && searchKey(voice.name) === speakerKey ? 0 : members.has(voice.id) ? 1 : 2);
  return library.voices
    .map((voice) => ({ voice, rank: rank(voice) }))
    .filter((entry) => castId === null || entry.rank < 2)
    .sort((a, b) => a.rank - b.rank || a.voice.name.localeCompare(b.voice.name))
    .map((entry) => entry.voice);
}

export type BackupState = "empty" | "never" | "stale" | "current";

/** Whether the library changed since it was last exported whole. */
export function backupState(library: LibraryView): BackupState {
  if (library.voices.length === 0) return "empty";
  if (library.lastBackupAt === null) return "never";
  if (library.changedAt !== null && library.changedAt > library.lastBackupAt) return "stale";
  return "current";
}

export function voicesCutFromVideo<V extends { origin: VoiceOrigin }>(voices: readonly V[]): V[] {
  return voices.filter((voice) => voice.origin === "from-video");
}

/** A pack's file name from a voice or cast name: characters no file name may hold become spaces. */
export function voicePackFileName(name: string): string {
  const cleaned = name
    .replace(/[\\/:*?"<>|]+/g, " ")
    .replace(/\s+/g, " ")
    .trim();
  return `${cleaned === "" ? "Voices" : cleaned}.${VOICE_PACK_EXTENSION}`;
}

/** The casts the voice belongs to, in library order. */
export function castsOfVoice(library: LibraryView, voiceId: string): LibraryCast[] {
  return library.casts.filter((cast) => cast.voiceIds.includes(voiceId));
}
