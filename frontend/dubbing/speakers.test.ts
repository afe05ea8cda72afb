import { describe, expect, it } from "vitest";
import { dubProject, line, sample, speaker } from "./dubbingTestKit";
import {
  applyDiarization,
  assignSpeakers,
  keptSpeakerIds,
  mergeSpeakers,
  nearestTurn,
  renameSpeaker,
  resetSpeakers,
  setLineSpeaker,
  speakerIdFor,
  speakerLabel,
  splitToNewSpeaker,
  type DetectedTurn,
} from "./speakers";

const turn = (speaker: string, startSec: number, endSec: number): DetectedTurn => ({ speaker, startSec, endSec });

describe("speaker ids and labels", () => {
  it.each([
    [1, "speaker_001"],
    [42, "speaker_042"],
    [1000, "speaker_1000"],
  ])("%s gives %s", (number, id) => {
    expect(speakerIdFor(number)).toBe(id);
  });

  it("labels by name, else by the number of the id", () => {
    const project = dubProject({ speakers: [speaker("speaker_007"), speaker("speaker_008", { characterName: "Anna" })] });
    expect([speakerLabel(project, "speaker_007"), speakerLabel(project, "speaker_008"), speakerLabel(project, "speaker_012")]).toEqual(["Speaker 7", "Anna", "Speaker 12"]);
  });
});

describe("assignSpeakers", () => {
  it.each([
    { name: "3 s + 1.2 s of a 4 s line", other: 1.2, confidence: 0.75, overlapped: true },
    { name: "3 s + 1.0 s of a 4 s line", other: 1.0, confidence: 0.75, overlapped: false },
  ])("$name", ({ other, confidence, overlapped }) => {
    // A covers 3 s of the line in two turns; B starts earlier in time but covers less.
    const turns = [turn("A", 10, 11), turn("B", 9, 10 + other), turn("A", 12, 14)];
    const [assigned] = assignSpeakers([line("l", 10, 14)], turns, 1).segments;
    expect(assigned.speakerId).toBe("speaker_002");
    expect(assigned.speakerConfidence).toBeCloseTo(confidence, 9);
    expect(assigned.overlapsOtherSpeaker).toBe(overlapped);
  });

  it.each([
    { gap: 1.5, speakerId: "speaker_001" },
    { gap: 1.6, speakerId: null },
  ])("a line $gap s after the nearest turn gets $speakerId", ({ gap, speakerId }) => {
    const [assigned] = assignSpeakers([line("l", 10 + gap, 12 + gap)], [turn("A", 8, 10)], 1).segments;
    expect([assigned.speakerId, assigned.speakerConfidence, assigned.overlapsOtherSpeaker]).toEqual([speakerId, 0, false]);
  });

  it("takes the earlier turn on equal gaps, and gives a zero window no speaker even inside a turn", () => {
    const lines = [line("between", 5, 6), line("point", 3.5, 3.5)];
    const turns = [turn("late", 7, 8), turn("early", 3, 4)];
    expect(nearestTurn(lines[0], turns)?.speaker).toBe("early");
    expect(assignSpeakers(lines, turns, 1).segments.map((l) => l.speakerId)).toEqual(["speaker_001", null]);
  });

  it("numbers labels by their first turn in time and leaves lines the user assigned alone", () => {
    const mine = line("mine", 0, 2, { speakerId: "speaker_001", speakerEdited: true, speakerConfidence: 1 });
    const { segments, speakers } = assignSpeakers([mine, line("x", 0, 2)], [turn("Y", 5, 6), turn("X", 0, 2)], 4);
    expect(speakers).toEqual([speaker("speaker_004"), speaker("speaker_005")]);
    expect(segments[0]).toBe(mine);
    expect(segments[1].speakerId).toBe("speaker_004");
  });
});

describe("applyDiarization and resetSpeakers", () => {
  const kept = () =>
    dubProject({
      segments: [
        line("mine", 0, 2, { speakerId: "speaker_001", speakerEdited: true, speakerConfidence: 1 }),
        line("auto", 3, 5, { speakerId: "speaker_002", speakerConfidence: 0.9 }),
        line("voiced", 10, 12, { speakerId: "speaker_003", speakerConfidence: 0.9 }),
      ],
      speakers: [speaker("speaker_001", { referenceId: "r1" }), speaker("speaker_002", { referenceId: "r2" }), speaker("speaker_003", { referenceId: "r3" })],
      references: [sample("r1", "speaker_001", "auto"), sample("r2", "speaker_002", "auto"), sample("r3", "speaker_003", "user")],
      speakerCounter: 3,
    });

  it("keeps the speakers the user decided on", () => {
    expect([...keptSpeakerIds(kept())].sort()).toEqual(["speaker_001", "speaker_003"]);
  });

  it("adds the detected speakers after the kept ones, never reusing a number", () => {
    const result = applyDiarization(kept(), [turn("P", 3, 5), turn("Q", 20, 21)], 50);
    expect(result.speakers.map((s) => s.id)).toEqual(["speaker_001", "speaker_003", "speaker_004"]);
    expect(result.speakerCounter).toBe(5);
    expect(result.segments.map((l) => l.speakerId)).toEqual(["speaker_001", "speaker_004", null]);
    expect(result.references.map((r) => r.id)).toEqual(["r1", "r3"]);
    expect([result.speakersDetected, result.updatedAt]).toEqual([true, 50]);
  });

  it("detecting again keeps what the user decided and drops the run's samples", () => {
    const result = resetSpeakers({ ...kept(), speakersDetected: true }, 60);
    expect(result.speakers).toEqual([speaker("speaker_001", { referenceId: null }), speaker("speaker_003", { referenceId: "r3" })]);
    expect(result.segments.map((l) => [l.speakerId, l.speakerConfidence])).toEqual([
      ["speaker_001", 1],
      [null, 0],
      [null, 0],
    ]);
    expect(result.references.map((r) => r.id)).toEqual(["r3"]);
    expect([result.speakersDetected, result.updatedAt]).toEqual([false, 60]);
  });
});

describe("speaker edits", () => {
  const project = dubProject({
    segments: [line("a", 0, 1, { speakerId: "speaker_001", speakerConfidence: 0.7, overlapsOtherSpeaker: true }), line("b", 1, 2, { speakerId: "speaker_002" }), line("c", 2, 3)],
    speakers: [speaker("speaker_001", { referenceId: "r1" }), speaker("speaker_002")],
    references: [sample("r1", "speaker_001", "auto"), sample("r0", "speaker_001", "user")],
    speakerCounter: 2,
  });

  it("sets or clears a line's speaker as the user's choice", () => {
    const set = setLineSpeaker(project, "c", "speaker_002", 9);
    expect(set.segments[2]).toMatchObject({ speakerId: "speaker_002", speakerConfidence: 1, overlapsOtherSpeaker: false, speakerEdited: true });
    expect(setLineSpeaker(project, "a", null, 9).segments[0]).toMatchObject({ speakerId: null, speakerConfidence: 0, speakerEdited: true });
    expect(setLineSpeaker(project, "a", "speaker_099", 9)).toBe(project);
  });

  it.each([
    ["into itself", "speaker_001", "speaker_001"],
    ["into an unknown id", "speaker_001", "speaker_404"],
    ["from an unknown id", "speaker_404", "speaker_001"],
  ])("merging %s changes nothing", (_, from, into) => {
    expect(mergeSpeakers(project, from, into, 9)).toBe(project);
  });

  it("merges lines and samples into the other speaker", () => {
    const merged = mergeSpeakers(project, "speaker_001", "speaker_002", 9);
    expect(merged.speakers).toEqual([speaker("speaker_002", { referenceId: "r1" })]);
    expect(merged.segments[0]).toMatchObject({ speakerId: "speaker_002", speakerEdited: true, overlapsOtherSpeaker: false });
    expect(merged.references.map((r) => r.speakerId)).toEqual(["speaker_002", "speaker_002"]);
  });

  it.each([
    [["a", "gone"], ["speaker_003", "speaker_002", null]],
    [["b", "c"], ["speaker_001", "speaker_003", "speaker_003"]],
  ])("splits %j to a new speaker", (ids, speakers) => {
    const result = splitToNewSpeaker(project, ids, 9);
    expect(result?.speakerId).toBe("speaker_003");
    expect(result?.project.segments.map((l) => l.speakerId)).toEqual(speakers);
    expect(result?.project.speakerCounter).toBe(3);
    expect(result?.project.speakers.at(-1)).toEqual(speaker("speaker_003"));
  });

  it("splits nothing when no id names a line", () => {
    expect(splitToNewSpeaker(project, ["gone"], 9)).toBeNull();
  });

  it.each([
    ["  Anna  ", { id: "speaker_002", referenceId: null, characterName: "Anna" }],
    ["   ", { id: "speaker_002", referenceId: null, nameCleared: true }],
  ])("renames to %j", (name, expected) => {
    const named = renameSpeaker({ ...project, speakers: [speaker("speaker_002", { characterName: "Old", nameCleared: true })] }, "speaker_002", name, 9);
    expect(named.speakers).toEqual([expected]);
    expect(named.updatedAt).toBe(9);
  });
});
