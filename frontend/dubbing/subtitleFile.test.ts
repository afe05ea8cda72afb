import { describe, expect, it } from "vitest";
import type { Cue } from "../subtitles/cueDocument";
import { dubProject, line, speaker, take } from "./dubbingTestKit";
import { readSubtitleCues } from "./projectStore";
import { useSubtitleFolder } from "./subtitleFilesKit";
import { applySpeakerTags, applySubtitleFile, bestMatchingCue, leaveOutSigns, tagCuesFrom, type TagCue } from "./subtitleFile";

const cue = (number: number, startTime: number, endTime: number, text: string, restylable = true): Cue => ({ number, startTime, endTime, text, settings: "", restylable });

describe("tag cues", () => {
  it("marks signs and tags dialogue cues by the names of the whole file", () => {
    const cues = [cue(1, 0, 1, "<i>[ANNA]</i>\nHello."), cue(2, 1, 2, "Hi."), cue(3, 2, 3, "{\\pos(1,1)}[ANNA]", false), cue(4, 3, 4, "ANNA: Bye.\nBEN: Bye.")];
    expect(tagCuesFrom(cues)).toEqual([
      { startSec: 0, endSec: 1, tag: "ANNA" },
      { startSec: 1, endSec: 2 },
      { startSec: 2, endSec: 3, sign: true },
      { startSec: 3, endSec: 4 },
    ]);
  });

  it.each([
    { name: "half the combined span", line: [0, 2], cues: [[1, 2]], match: 0 },
    { name: "less than half", line: [0, 2], cues: [[1.1, 2]], match: null },
    { name: "the larger share", line: [0, 4], cues: [[0, 2.5], [1, 4]], match: 1 },
    { name: "the first on equal shares", line: [0, 4], cues: [[0, 3], [1, 4]], match: 0 },
    { name: "a zero span", line: [2, 2], cues: [[2, 2]], match: 0 },
  ])("matches $name", ({ line: [startSec, endSec], cues, match }) => {
    const spans = cues.map(([s, e]) => ({ startSec: s, endSec: e }));
    expect(bestMatchingCue({ startSec, endSec }, spans)).toBe(match === null ? null : spans[match]);
  });
});

describe("applying a subtitle file", () => {
  const cues: TagCue[] = [
    { startSec: 0, endSec: 2, tag: "ANNA" },
    { startSec: 3, endSec: 5, sign: true },
    { startSec: 6, endSec: 8 },
  ];

  it("leaves out the lines of signs, counting those with a take", () => {
    const project = dubProject({ segments: [line("a", 0, 2), line("sign", 3, 4, { generation: take() }), line("c", 6, 8)] });
    const result = leaveOutSigns(project, cues, 9);
    expect([result.leftOut, result.spoken]).toEqual([1, 1]);
    expect(result.project.segments.map((l) => l.excluded ?? false)).toEqual([false, true, false]);
    expect(leaveOutSigns(result.project, cues, 10).project).toBe(result.project);
  });

  it("tags and untags lines by their cues", () => {
    const project = dubProject({ segments: [line("a", 0, 2), line("b", 6, 8, { speakerTag: "BEN" }), line("c", 20, 21, { speakerTag: "CARL", excluded: true })] });
    const result = applySpeakerTags(project, cues, 9);
    expect([result.tagged, result.retagged]).toEqual([1, 2]);
    expect(result.project.segments.map((l) => l.speakerTag ?? null)).toEqual(["ANNA", null, "CARL"]);
    expect(applySpeakerTags(result.project, cues, 10).project).toBe(result.project);
  });

  it("names speakers only once the project has them, and counts lines with a take that changed speaker", () => {
    const lines = [line("a", 0, 2, { speakerId: "speaker_002", generation: take() }), line("sign", 3, 4, { speakerId: "speaker_001", generation: take() }), line("c", 6, 8, { speakerId: "speaker_002" })];
    const withSpeakers = dubProject({ segments: lines, speakers: [speaker("speaker_001", { characterName: "Anna" }), speaker("speaker_002")], speakerCounter: 2 });
    const result = applySubtitleFile(withSpeakers, cues, 9);
    expect({ ...result, project: undefined }).toEqual({ project: undefined, tagged: 1, retagged: 1, speakers: { named: 0, moved: 1, added: 0 }, signs: 1, respoken: 1 });
    expect(result.project.segments.map((l) => l.speakerId)).toEqual(["speaker_001", "speaker_001", "speaker_002"]);
    expect(applySubtitleFile(dubProject({ segments: lines }), cues, 9).speakers).toBeNull();
  });
});

describe("subtitle files read from disk", () => {
  const { put } = useSubtitleFolder();

  it("leaves out the lines of a positioned sign and of a karaoke song", async () => {
    const path = put(
      "episode.ass",
      [
        "[Script Info]",
        "ScriptType: v4.00+",
        "",
        "[Events]",
        "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text",
        "Dialogue: 0,0:00:01.00,0:00:03.00,Default,,0,0,0,,Where are we?",
        "Dialogue: 0,0:00:04.00,0:00:06.00,Sign,,0,0,0,,{\\pos(320,50)}KAME HOUSE",
        "Dialogue: 0,0:00:07.00,0:00:09.00,Song,,0,0,0,,{\\k20}Cha {\\k30}la",
        "",
      ].join("\n"),
    );
    const project = dubProject({ segments: [line("talk", 1, 3), line("sign", 4, 6), line("song", 7, 9)] });
    const result = applySubtitleFile(project, tagCuesFrom(await readSubtitleCues(path)), 9);
    expect(result.signs).toBe(2);
    expect(result.project.segments.map((l) => l.excluded ?? false)).toEqual([false, true, true]);
  });

  it("names a speaker from the tags of a SubRip file", async () => {
    const blocks = [
      [1, "[GOKU] Hi!"],
      [2, "[GOKU] Ready?"],
      [3, "Who?"],
      [4, "[GOKU] Go!"],
    ].map(([n, text], i) => `${n}\n00:00:0${i * 2},000 --> 00:00:0${i * 2 + 1},500\n${text}\n`);
    const path = put("episode.srt", blocks.join("\n"));
    const lines = [0, 2, 4, 6].map((start, i) => line(`l${i}`, start, start + 1.5, { speakerId: "speaker_001" }));
    const project = dubProject({ segments: lines, speakers: [speaker("speaker_001")], speakerCounter: 1 });
    const result = applySubtitleFile(project, tagCuesFrom(await readSubtitleCues(path)), 9);
    expect(result.speakers).toEqual({ named: 1, moved: 0, added: 0 });
    expect(result.project.speakers).toEqual([speaker("speaker_001", { characterName: "Goku" })]);
    expect(result.project.segments.map((l) => l.speakerTag ?? null)).toEqual(["GOKU", "GOKU", null, "GOKU"]);
  });
});
