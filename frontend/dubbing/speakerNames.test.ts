import { describe, expect, it } from "vitest";
import { dubProject, line, sample, speaker } from "./dubbingTestKit";
import {
  applySubtitleNames,
  describeNameChanges,
  findSpeakerNames,
  looksLikeSpeakerName,
  namesLanguage,
  speakerNamesOf,
  speakerTagOf,
  speakerTagsOf,
  titleCaseName,
} from "./speakerNames";

describe("names in subtitle text", () => {
  it.each([
    ["[DOOR SLAMS]", [{ key: "DOOR SLAMS", name: "DOOR SLAMS", form: "whole" }]],
    ["- [ANNA]  Hello.", [{ key: "ANNA", name: "ANNA", form: "inline" }]],
    ["[ANNA]\nHello.", [{ key: "ANNA", name: "ANNA", form: "own-line" }]],
    ["［ANNA］\nHello.", [{ key: "ANNA", name: "ANNA", form: "own-line" }]],
    ["ANNA: Hello.\n- BEN  ROSS: Hi.", [{ key: "ANNA", name: "ANNA", form: "label" }, { key: "BEN ROSS", name: "BEN ROSS", form: "label" }]],
    ["[music] ♪ la la ♪", []],
    ["[MUSIC PLAYING]\n♪ LA LA ♪", [{ key: "MUSIC PLAYING", name: "MUSIC PLAYING", form: "whole" }]],
    ["Time: 10:30", []],
  ])("%j shows %j", (text, hits) => {
    expect(findSpeakerNames(text)).toEqual(hits);
  });

  it.each([
    ["ANNA", true],
    ["O'NEIL", true],
    ["R2-D2", true],
    ["ALL", false],
    ["Hepsi", false],
    ["HEPSİ", false],
    ["ANNA & BEN", false],
    ["ANNA AND BEN", false],
    ["ALİ VE AYŞE", false],
    ["Dr", false],
    ["J", false],
  ])("%j looks like a name: %s", (name, expected) => {
    expect(looksLikeSpeakerName(name)).toBe(expected);
  });

  it.each([
    { name: "a caption seen whole once is never a name", texts: ["[DOOR SLAMS]", "[DOOR SLAMS] Run!", "[DOOR SLAMS] Go!", "[DOOR SLAMS] Now!"], names: [] },
    { name: "an inline name in two cues is not enough", texts: ["[ANNA] Hello.", "[ANNA] Hi."], names: [] },
    { name: "an inline name in three cues is", texts: ["[ANNA] Hello.", "[ANNA] Hi.", "[ANNA] Bye."], names: ["ANNA"] },
    { name: "a name on its own line counts at once", texts: ["[ANNA]\nHello."], names: ["ANNA"] },
    { name: "group words, lists and short labels are no names", texts: ["ALL: Surprise!", "ANNA & BEN: Hi!", "Dr: hi", "J: hi"], names: [] },
    { name: "a label counts at once", texts: ["GOKU: Hi!"], names: ["GOKU"] },
  ])("$name", ({ texts, names }) => {
    expect([...speakerNamesOf(texts)]).toEqual(names);
  });

  it("tags a cue naming one person, as last written, and not one naming two", () => {
    expect(speakerTagOf("[ANNA]\nHello.\nAnna: fine\n[anna  ]")).toBe("ANNA");
    expect(speakerTagOf("ANNA: Hi.\nBEN: Hello.")).toBeUndefined();
    expect(speakerTagsOf(["[ANNA] Hello.", "[ANNA] Hi.", "[ANNA] Bye.", "Nothing"])).toEqual(["ANNA", "ANNA", "ANNA", undefined]);
  });
});

describe("titleCaseName", () => {
  it.each([
    ["İSTANBUL", "tr", "İstanbul"],
    ["ILIK", "tr", "Ilık"],
    ["ILIK", "en", "Ilik"],
    ["ILIK", "", "Ilik"],
    ["ILIK", "not a locale!", "Ilik"],
    ["  MARY   JANE ", "en", "Mary Jane"],
    ["R2D2 UNIT", "en", "R2D2 Unit"],
    ["O'NEIL", "en", "O'neil"],
  ])("%j in %j is %j", (name, language, expected) => {
    expect(titleCaseName(name, language)).toBe(expected);
  });
});

describe("namesLanguage", () => {
  it("is the source language when lines have source text, else the target's", () => {
    expect(namesLanguage(dubProject({ segments: [line("a", 0, 1)] }))).toBe("en");
    expect(namesLanguage(dubProject({ segments: [line("a", 0, 1, { sourceText: " " })] }))).toBe("de");
  });
});

describe("applySubtitleNames", () => {
  it("returns the same record when no line has a usable tag", () => {
    const project = dubProject({
      segments: [line("a", 0, 1), line("b", 1, 2, { speakerTag: "ANNA", speakerEdited: true }), line("c", 2, 3, { speakerTag: "ANNA", excluded: true })],
    });
    expect(applySubtitleNames(project, "en", 9)).toEqual({ project, named: 0, moved: 0, added: 0 });
  });

  it("names the speaker the tag covers and confirms its lines", () => {
    const project = dubProject({
      segments: [line("a", 0, 1, { speakerTag: "ANNA", speakerId: "speaker_001", speakerConfidence: 0.8 }), line("b", 2, 3, { speakerTag: "ANNA", speakerId: "speaker_001", speakerConfidence: 1 })],
      speakers: [speaker("speaker_001")],
      speakerCounter: 1,
    });
    const result = applySubtitleNames(project, "en", 9);
    expect([result.named, result.moved, result.added]).toEqual([1, 0, 0]);
    expect(result.project.speakers).toEqual([speaker("speaker_001", { characterName: "Anna" })]);
    expect(result.project.segments.map((l) => l.speakerConfidence)).toEqual([1, 1]);
    expect(applySubtitleNames(result.project, "en", 10).project).toBe(result.project);
  });

  it("gives a tag to the speaker already bearing that name in any case, taking lines from another", () => {
    const project = dubProject({
      segments: [line("a", 0, 1, { speakerTag: "ANNA", speakerId: "speaker_001" }), line("b", 2, 3, { speakerTag: "ANNA", speakerId: "speaker_001" }), line("c", 4, 5, { speakerId: "speaker_001" })],
      speakers: [speaker("speaker_001"), speaker("speaker_002", { characterName: " anna " })],
      speakerCounter: 2,
    });
    const result = applySubtitleNames(project, "en", 9);
    expect([result.named, result.moved, result.added]).toEqual([0, 2, 0]);
    expect(result.project.segments.map((l) => l.speakerId)).toEqual(["speaker_002", "speaker_002", "speaker_001"]);
  });

  it("splits two tags detection had mixed: the larger keeps the speaker, the other is a new one", () => {
    const project = dubProject({
      segments: [
        line("a1", 0, 1, { speakerTag: "ANNA", speakerId: "speaker_001" }),
        line("b1", 2, 3, { speakerTag: "BEN", speakerId: "speaker_001" }),
        line("a2", 4, 5, { speakerTag: "ANNA", speakerId: "speaker_001" }),
        line("a3", 6, 7, { speakerTag: "ANNA", speakerId: "speaker_001" }),
      ],
      speakers: [speaker("speaker_001")],
      speakerCounter: 3,
    });
    const result = applySubtitleNames(project, "en", 9);
    expect([result.named, result.moved, result.added]).toEqual([1, 1, 1]);
    expect(result.project.speakers).toEqual([speaker("speaker_001", { characterName: "Anna" }), speaker("speaker_004", { characterName: "Ben" })]);
    expect(result.project.segments.map((l) => l.speakerId)).toEqual(["speaker_001", "speaker_004", "speaker_001", "speaker_001"]);
    expect(result.project.speakerCounter).toBe(4);
  });

  it("drops a picked sample over a moved line but keeps one from the voice library, and removes speakers left without lines", () => {
    const library = { voiceId: "v1", sampleHash: "h", name: "Lib" };
    const project = dubProject({
      segments: [
        line("a", 0, 2, { speakerTag: "ANNA", speakerId: "speaker_001" }),
        line("b", 3, 5, { speakerTag: "ANNA", speakerId: "speaker_002" }),
        line("c", 10, 12, { speakerId: "speaker_002" }),
      ],
      speakers: [
        speaker("speaker_001", { characterName: "Anna" }),
        speaker("speaker_002", { referenceId: "auto2" }),
        speaker("speaker_003", { referenceId: "mine" }),
        speaker("speaker_004"),
      ],
      references: [sample("auto2", "speaker_002", "auto", [3, 4]), sample("lib2", "speaker_002", "auto", [3, 4], { library }), sample("mine", "speaker_003", "user", [3, 4])],
      speakerCounter: 4,
    });
    const result = applySubtitleNames(project, "en", 9);
    expect(result.moved).toBe(1);
    expect(result.project.speakers).toEqual([speaker("speaker_001", { characterName: "Anna" }), speaker("speaker_002"), speaker("speaker_003", { referenceId: "mine" })]);
    expect(result.project.references.map((r) => r.id)).toEqual(["lib2", "mine"]);
  });

  it.each([
    [{ named: 0, moved: 0, added: 0 }, "The speakers already match the names in the subtitles."],
    [{ named: 1, moved: 1, added: 1 }, "1 speaker takes its name from the subtitles; 1 new speaker for people speaker detection had mixed with others; 1 line goes to the person the subtitles name."],
    [{ named: 2, moved: 0, added: 3 }, "2 speakers take their names from the subtitles; 3 new speakers for people speaker detection had mixed with others."],
    [{ named: 0, moved: 4, added: 0 }, "4 lines go to the person the subtitles name."],
  ])("describes %j", (changes, text) => {
    expect(describeNameChanges(changes)).toBe(text);
  });
});
