import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { MockBridge } from "../shell/bridge/mockBridge";
import {
  backupState,
  castsOfVoice,
  currentLibrarySample,
  filterVoices,
  searchKey,
  voiceLibraryAddSample,
  voiceLibraryCopySample,
  voiceLibraryDeleteCast,
  voiceLibraryDeleteVoice,
  voiceLibraryEditVoice,
  voiceLibraryExport,
  voiceLibraryImport,
  voiceLibraryInspectPack,
  voiceLibraryList,
  voiceLibraryRemoveSample,
  voiceLibrarySaveCast,
  voicePackFileName,
  voicesCutFromVideo,
  voicesForSpeaker,
  VOICE_ORIGIN_OPTIONS,
} from "./voiceLibraryClient";
import { testCast, testLibrary, testVoice } from "./voiceTestLibrary";

const names = (voices: { name: string }[]) => voices.map((voice) => voice.name);

describe("voicePackFileName", () => {
  test.each([
    ["Cast: A/B", "Cast A B.voicepack"],
    ["???", "Voices.voicepack"],
    ["  The   Series  ", "The Series.voicepack"],
    ['a\\b*c"d<e>f|g', "a b c d e f g.voicepack"],
    ["Tab\tand\nline", "Tab and line.voicepack"],
    [" : ", "Voices.voicepack"],
  ])("%j gives %j", (name, file) => {
    expect(voicePackFileName(name)).toBe(file);
  });
});

describe("backupState", () => {
  const voice = testVoice("Anna");
  test.each([
    ["no voices", testLibrary([], [], { lastBackupAt: 100, changedAt: 200 }), "empty"],
    ["never backed up", testLibrary([voice], [], { lastBackupAt: null, changedAt: 100 }), "never"],
    ["saved when backed up", testLibrary([voice], [], { lastBackupAt: 100, changedAt: 100 }), "current"],
    ["changed after the backup", testLibrary([voice], [], { lastBackupAt: 100, changedAt: 101 }), "stale"],
    ["never saved", testLibrary([voice], [], { lastBackupAt: 100, changedAt: null }), "current"],
  ])("%s: %s", (_case, library, state) => {
    expect(backupState(library)).toBe(state);
  });
});

describe("searchKey", () => {
  test.each([
    ["Émile", " emile "],
    ["ÅNGSTRÖM", "angstrom"],
    ["ﬁona", "fiona"],
  ])("%j and %j have one key", (a, b) => {
    expect(searchKey(a)).toBe(searchKey(b));
  });

  test("keeps letters that only differ by more than a mark apart", () => {
    expect(searchKey("Ana")).not.toBe(searchKey("Anna"));
  });
});

describe("voicesForSpeaker", () => {
  const a = testVoice("Émile");
  const b = testVoice("Bruno");
  const c = testVoice("Carla");
  const d = testVoice("Dora");
  const zed = testVoice("Zed");
  const library = testLibrary([d, c, zed, b, a], [testCast("c1", "Film", [c.id, b.id])]);

  test.each([
    ["an accent and case variant of a voice's name, no cast", "EMILE", null, ["Émile", "Bruno", "Carla", "Dora", "Zed"]],
    ["a speaker named like no voice, no cast", "Speaker 1", null, ["Bruno", "Carla", "Dora", "Émile", "Zed"]],
    ["a cast: the voice named like the speaker, then the members", "emile", "c1", ["Émile", "Bruno", "Carla"]],
    ["a cast id that matches no cast", "emile", "gone", ["Émile"]],
    ["a blank speaker name ranks no voice first", "  ", "c1", ["Bruno", "Carla"]],
  ])("%s", (_case, speaker, castId, expected) => {
    expect(names(voicesForSpeaker(library, speaker, castId))).toEqual(expected);
  });
});

describe("filterVoices", () => {
  const voices = [testVoice("Émile"), testVoice("Bruno"), testVoice("Carla"), testVoice("Dora")];
  const library = testLibrary(voices, [testCast("c1", "The Series", ["v-Dora", "v-Bruno"]), testCast("c2", "Other", ["v-Carla"])]);

  test.each([
    ["series", ["Bruno", "Dora"]],
    ["emi", ["Émile"]],
    ["  ", ["Émile", "Bruno", "Carla", "Dora"]],
    ["OTHER", ["Carla"]],
    ["br", ["Bruno"]],
    ["zzz", []],
  ])("%j keeps %j", (query, expected) => {
    expect(names(filterVoices(library, voices, query))).toEqual(expected);
  });
});

describe("voices and samples", () => {
  const first = { hash: "1", durationSec: 1, label: "", addedAt: 1, path: "/1.wav" };
  const second = { ...first, hash: "2", path: "/2.wav" };

  test.each([
    ["the speaking sample", "2", [first, second], second],
    ["the first sample when the speaking one is missing", "9", [first, second], first],
    ["none without samples", "1", [], null],
  ])("currentLibrarySample gives %s", (_case, speaking, samples, expected) => {
    expect(currentLibrarySample({ speakingSample: speaking, samples })).toEqual(expected);
  });

  test("voicesCutFromVideo keeps the cut voices in their order", () => {
    const voices = [testVoice("A", { origin: "from-video" }), testVoice("B"), testVoice("C", { origin: "from-video" }), testVoice("D", { origin: "consented" })];
    expect(names(voicesCutFromVideo(voices))).toEqual(["A", "C"]);
  });

  test("castsOfVoice lists the casts holding the voice, in library order", () => {
    const library = testLibrary([testVoice("A")], [testCast("c2", "Second", ["v-A"]), testCast("c1", "First", ["v-B"]), testCast("c3", "Third", ["v-B", "v-A"])]);
    expect(castsOfVoice(library, "v-A").map((cast) => cast.id)).toEqual(["c2", "c3"]);
  });

  test("the origin options follow the labels' order", () => {
    expect(VOICE_ORIGIN_OPTIONS).toEqual([
      { value: "own", label: "My own voice" },
      { value: "consented", label: "Someone who agreed to it" },
      { value: "from-video", label: "Cut from a video" },
    ]);
  });
});

// Commands answering nothing; their wrappers resolve with nothing.
const VOID_WRAPPERS = ["voice_library_edit_voice", "voice_library_remove_sample", "voice_library_delete_voice", "voice_library_delete_cast", "voice_library_copy_sample"];

describe("command wrappers", () => {
  let host: MockBridge;
  beforeEach(() => {
    host = new MockBridge().install();
  });
  afterEach(() => host.uninstall());

  test.each([
    ["voice_library_list", () => voiceLibraryList(), {}],
    ["voice_library_add_sample", () => voiceLibraryAddSample("/in/a.wav", { name: "Anna", makeSpeaking: true }), { source_path: "/in/a.wav", request: { name: "Anna", makeSpeaking: true } }],
    ["voice_library_edit_voice", () => voiceLibraryEditVoice({ voiceId: "v1", castIds: [] }), { edit: { voiceId: "v1", castIds: [] } }],
    ["voice_library_remove_sample", () => voiceLibraryRemoveSample("v1", "h1"), { voice_id: "v1", hash: "h1" }],
    ["voice_library_delete_voice", () => voiceLibraryDeleteVoice("v1"), { voice_id: "v1" }],
    ["voice_library_save_cast", () => voiceLibrarySaveCast(null, "Film", ["v2", "v1"]), { cast_id: null, name: "Film", voice_ids: ["v2", "v1"] }],
    ["voice_library_delete_cast", () => voiceLibraryDeleteCast("c1"), { cast_id: "c1" }],
    ["voice_library_copy_sample", () => voiceLibraryCopySample("v1", "h1", "/p/ref.wav"), { voice_id: "v1", hash: "h1", destination: "/p/ref.wav" }],
    ["voice_library_export", () => voiceLibraryExport({ castIds: ["c1"] }, "/out/Film.voicepack"), { selection: { castIds: ["c1"] }, destination: "/out/Film.voicepack" }],
    ["voice_library_inspect_pack", () => voiceLibraryInspectPack("/in/x.voicepack"), { path: "/in/x.voicepack" }],
    ["voice_library_import", () => voiceLibraryImport("/in/x.voicepack"), { path: "/in/x.voicepack" }],
  ])("%s is sent with the table's keys and its answer passed back", async (command, call, args) => {
    const answer = { from: command };
    host.answer(command, answer);
    const result: unknown = await call();
    expect(host.callsOf(command)).toEqual([args]);
    expect(result).toEqual(VOID_WRAPPERS.includes(command) ? undefined : answer);
  });

  test("a refusal reaches the caller with the back end's sentence", async () => {
    host.fail("voice_library_delete_voice", "That voice is no longer in the library.");
    await expect(voiceLibraryDeleteVoice("v1")).rejects.toThrow("That voice is no longer in the library.");
  });
});
