// The voice library client over the real back end (quillora-cli): a recording the test writes
// goes into the library, into a cast, out as a voice pack and back in, so every answer record
// is read with the keys the back end writes.
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { CliBridge } from "../shell/bridge/cliBridge";
import {
  castsOfVoice,
  currentLibrarySample,
  voiceLibraryAddSample,
  voiceLibraryDeleteCast,
  voiceLibraryDeleteVoice,
  voiceLibraryExport,
  voiceLibraryImport,
  voiceLibraryInspectPack,
  voiceLibraryList,
  voiceLibrarySaveCast,
  voicePackFileName,
} from "./voiceLibraryClient";

/** A mono 16-bit PCM WAV of a 220 Hz tone, `seconds` long at 8000 Hz. */
function toneWav(seconds: number): Buffer {
  const rate = 8000;
  const frames = Math.round(rate * seconds);
  const wav = Buffer.alloc(44 + frames * 2);
  wav.write("RIFF", 0, "ascii");
  wav.writeUInt32LE(36 + frames * 2, 4);
  wav.write("WAVEfmt ", 8, "ascii");
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36, "ascii");
  wav.writeUInt32LE(frames * 2, 40);
  for (let i = 0; i < frames; i++) wav.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 220 * i) / rate)), 44 + i * 2);
  return wav;
}

let bridge: CliBridge;
let work: string;

beforeAll(async () => {
  bridge = (await CliBridge.start()).install();
  work = join(bridge.folders.home, "voices");
  mkdirSync(work);
});

afterAll(async () => {
  bridge.uninstall();
  await bridge.close();
});

describe("the voice library over the back end", { timeout: 30_000 }, () => {
  it("adds a recording, puts it in a cast, exports the cast and imports it back", async () => {
    const source = join(work, "anna.wav");
    writeFileSync(source, toneWav(2));

    const added = await voiceLibraryAddSample(source, { name: "Anna", origin: "consented", label: "Interview", makeSpeaking: true });
    expect(added.speaking).toBe(true);
    expect(added.voice).toMatchObject({ name: "Anna", origin: "consented", speakingSample: added.hash });

    const cast = await voiceLibrarySaveCast(null, "The Series", [added.voice.id]);
    expect(cast).toMatchObject({ name: "The Series", voiceIds: [added.voice.id] });

    const listed = await voiceLibraryList();
    const voice = listed.voices.find((entry) => entry.id === added.voice.id)!;
    const sample = currentLibrarySample(voice)!;
    expect(sample).toMatchObject({ hash: added.hash, label: "Interview" });
    expect(sample.durationSec).toBeCloseTo(2, 3);
    expect(existsSync(sample.path)).toBe(true);
    expect(castsOfVoice(listed, voice.id).map((entry) => entry.id)).toEqual([cast.id]);
    expect(listed.lastBackupAt).toBeNull();
    expect(typeof listed.changedAt).toBe("number");

    const pack = join(work, voicePackFileName(cast.name));
    expect(await voiceLibraryExport({ castIds: [cast.id] }, pack)).toEqual({ voices: 1, samples: 1 });
    expect(existsSync(pack)).toBe(true);

    // Emptied, the library takes everything back from the pack.
    await voiceLibraryDeleteCast(cast.id);
    await voiceLibraryDeleteVoice(voice.id);
    expect(await voiceLibraryInspectPack(pack)).toEqual({
      voices: [{ name: "Anna", origin: "consented", samples: 1, alreadyHere: false }],
      casts: ["The Series"],
    });
    expect(await voiceLibraryImport(pack)).toEqual({ voicesAdded: 1, voicesUpdated: 0, samplesAdded: 1, castsAdded: 1 });

    const restored = await voiceLibraryList();
    expect(restored.voices.map((entry) => [entry.id, entry.name, entry.speakingSample])).toEqual([[voice.id, "Anna", added.hash]]);
    expect(restored.casts.map((entry) => [entry.name, entry.voiceIds])).toEqual([["The Series", [voice.id]]]);
    expect(await voiceLibraryImport(pack)).toEqual({ voicesAdded: 0, voicesUpdated: 0, samplesAdded: 0, castsAdded: 0 });
  });
});
