// Small listings for the voice library's tests.
import type { LibraryCast, LibraryView, LibraryVoice, VoiceOrigin } from "./voiceLibraryClient";

/** A voice with one sample; its id is "v-" + the name unless given. */
export function testVoice(name: string, more: Partial<LibraryVoice> = {}): LibraryVoice {
  const id = more.id ?? `v-${name}`;
  return {
    id,
    name,
    notes: "",
    origin: "own" as VoiceOrigin,
    speakingSample: "a".repeat(64),
    samples: [{ hash: "a".repeat(64), durationSec: 4, label: "", addedAt: 1, path: `/lib/voices/${id}/${"a".repeat(64)}.wav` }],
    createdAt: 1,
    updatedAt: 1,
    ...more,
  };
}

export function testCast(id: string, name: string, voiceIds: string[]): LibraryCast {
  return { id, name, voiceIds };
}

export function testLibrary(voices: LibraryVoice[], casts: LibraryCast[] = [], more: Partial<LibraryView> = {}): LibraryView {
  return { folder: "/lib", voices, casts, changedAt: 10, lastBackupAt: null, ...more };
}
