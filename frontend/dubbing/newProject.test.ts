import { describe, expect, it } from "vitest";
import type { Cue } from "../subtitles/cueDocument";
import { dubProject, line } from "./dubbingTestKit";
import { createDubbingProject, dubbingCuesFrom, fillTranslations, importTranslations, linesFromCues, type DubbingCueText } from "./newProject";

const cue = (startTime: number, endTime: number, text: string, restylable = true): Cue => ({ number: 0, startTime, endTime, text, settings: "", restylable });
const text = (startSec: number, endSec: number, words: string): DubbingCueText => ({ startSec, endSec, text: words });

describe("dubbingCuesFrom", () => {
  it("keeps dialogue cues as plain speakable text with their tags", () => {
    const cues = [cue(0, 1, "<i>[ANNA]</i>\n(sighs) Hello."), cue(1, 2, "{\\pos(1,1)}EXIT", false), cue(2, 3, "[DOOR SLAMS]"), cue(3, 4, "ANNA: Bye!")];
    expect(dubbingCuesFrom(cues)).toEqual([
      { startSec: 0, endSec: 1, text: "Hello.", tag: "ANNA" },
      { startSec: 3, endSec: 4, text: "Bye!", tag: "ANNA" },
    ]);
  });
});

describe("fillTranslations", () => {
  const lines = () => [line("a", 0, 2), line("b", 2, 4, { translatedText: "alt", translationAlternatives: ["x"] }), line("out", 4, 6, { excluded: true }), line("c", 6, 8)];

  it.each([
    { name: "a cue overlapping two lines equally goes to the earlier", cues: [text(1, 3, "both")], texts: ["both", "alt", "", ""], counts: [1, 2, 0, 0] },
    { name: "a cue between lines is unmatched", cues: [text(8.5, 9, "late")], texts: ["", "alt", "", ""], counts: [0, 3, 1, 0] },
    { name: "two cues on one line are joined", cues: [text(6.5, 7, "two"), text(6, 6.5, "one")], texts: ["", "alt", "", "one\ntwo"], counts: [1, 2, 0, 0] },
    { name: "an excluded line gets nothing", cues: [text(4, 6, "sign")], texts: ["", "alt", "", ""], counts: [0, 3, 1, 0] },
    { name: "a new text replaces a translation", cues: [text(2, 4, "new")], texts: ["", "new", "", ""], counts: [1, 2, 0, 1] },
  ])("$name", ({ cues, texts, counts }) => {
    const result = fillTranslations(lines(), cues);
    expect(result.segments.map((l) => l.translatedText)).toEqual(texts);
    expect([result.filled, result.withoutCue, result.unmatchedCues, result.replaced]).toEqual(counts);
  });

  it("drops the alternatives of a replaced translation and keeps untouched lines as they were", () => {
    const before = lines();
    const { segments } = fillTranslations(before, [text(2, 4, "new")]);
    expect(segments[1].translationAlternatives).toBeUndefined();
    expect(segments[0]).toBe(before[0]);
  });

  it("importing the same cues twice changes nothing the second time", () => {
    const cues = [text(0, 2, "eins"), text(2, 4, "zwei")];
    const first = importTranslations(dubProject({ segments: lines() }), cues, 9);
    expect(first.replaced).toBe(1);
    expect(first.project.updatedAt).toBe(9);
    const second = importTranslations(first.project, cues, 10);
    expect(second.project).toBe(first.project);
    expect(second.replaced).toBe(0);
  });
});

describe("new projects", () => {
  it("makes one line per dialogue cue with the translation spread over them", () => {
    const lines = linesFromCues([cue(0, 2, "[ANNA]\nHello."), cue(3, 5, "Bye.")], [cue(0, 2, "Hallo."), cue(3, 5, "Tschüss.")]);
    expect(lines.map((l) => [l.startSec, l.endSec, l.sourceText, l.translatedText, l.speakerTag ?? null])).toEqual([
      [0, 2, "Hello.", "Hallo.", "ANNA"],
      [3, 5, "Bye.", "Tschüss.", null],
    ]);
    expect(new Set(lines.map((l) => l.id)).size).toBe(2);
  });

  it.each([
    ["no dialogue file", []],
    ["a dialogue file of only signs and sounds", [cue(0, 1, "{\\pos(1,1)}EXIT", false), cue(1, 2, "[MUSIC]"), cue(2, 3, "♪ la ♪")]],
  ])("with %s the translated cues give the lines", (_, dialogue) => {
    const lines = linesFromCues(dialogue, [cue(0, 2, "Hallo."), cue(3, 5, "(lacht) Tschüss.")]);
    expect(lines.map((l) => [l.startSec, l.sourceText, l.translatedText])).toEqual([
      [0, "", "Hallo."],
      [3, "", "Tschüss."],
    ]);
  });

  it("creates an unsaved project record", () => {
    const project = createDubbingProject({ mediaPath: "/v/film.mkv", audioTrackIndex: 1, sourceLanguage: "en", targetLanguage: "tr", cues: [cue(0, 1, "Hi.")], now: 42 });
    expect(project).toEqual({
      id: expect.stringMatching(/^dub-[0-9a-f-]{36}$/),
      schemaVersion: 1,
      mediaPath: "/v/film.mkv",
      audioTrackIndex: 1,
      sourceLanguage: "en",
      targetLanguage: "tr",
      segments: [expect.objectContaining({ sourceText: "Hi.", translatedText: "", speakerId: null })],
      speakers: [],
      references: [],
      speakerCounter: 0,
      createdAt: 42,
      updatedAt: 42,
    });
  });
});
