import { describe, expect, it } from "vitest";
import { dubProject, line, speaker } from "./dubbingTestKit";
import type { LineState } from "./generation";
import type { LineTiming } from "./lineTiming";
import { firstRunState, type DubbingRun } from "./run/runState";
import { buildLineRows, describeLineStateCounts, DEFAULT_LINE_FILTER, filterLineRows, fitWarning, formatSeconds, lineStateCounts, linesInProgress, noAudioReason, runProgressView } from "./views";

describe("counts of line states", () => {
  it.each<[string, [LineState | "excluded", number][], string]>([
    ["count order, not table order", [["generated", 3], ["failed", 1], ["excluded", 2]], "1 failed · 3 generated · 2 left out"],
    ["only lines left out", [["excluded", 5]], "5 left out"],
    ["nothing", [], ""],
  ])("%s", (_, groups, text) => {
    let n = 0;
    const states = new Map<string, LineState>();
    const segments = groups.flatMap(([state, count]) =>
      Array.from({ length: count }, () => {
        const id = `l${n++}`;
        if (state !== "excluded") states.set(id, state);
        return line(id, n, n + 1, state === "excluded" ? { excluded: true } : {});
      }),
    );
    expect(describeLineStateCounts(lineStateCounts(dubProject({ segments }), states))).toBe(text);
  });
});

describe("texts of a line", () => {
  it.each([
    [2, "2.0 s"],
    [0.04, "0.0 s"],
    [12.44, "12.4 s"],
  ])("formatSeconds(%s) is %s", (seconds, text) => {
    expect(formatSeconds(seconds)).toBe(text);
  });

  const timing = (fields: Partial<LineTiming>): LineTiming => ({ windowSec: 3, generatedSec: 3, ratio: 1, stretch: 1, playedSec: 3, overlapNextSec: 0, fits: false, ...fields });

  it.each([
    [timing({ generatedSec: 4, playedSec: 4 }), "4.0 s for a 3.0 s window: even sped up it runs 0.5 s over. Use a shorter wording."],
    [timing({ generatedSec: 3.4, playedSec: 3.4 }), "3.4 s for a 3.0 s window, which needs a faster tempo than sounds natural."],
    [timing({ generatedSec: 2.9, playedSec: 2.9, overlapNextSec: 0.3 }), "Runs 0.3 s into the next line."],
    [timing({ fits: true }), null],
    [null, null],
  ])("fit warning %#", (subject, text) => {
    expect(fitWarning(subject)).toBe(text);
  });

  it.each([
    ["no speaker", line("a", 0, 1, { translatedText: "x" }), "Choose a speaker to dub this line"],
    ["a speaker that is gone", line("a", 0, 1, { translatedText: "x", speakerId: "s9" }), "Choose a speaker to dub this line"],
    ["a blank translation before the sample", line("a", 0, 1, { translatedText: "  ", speakerId: "s1" }), "Needs a translation"],
    ["a speaker without a sample", line("a", 0, 1, { translatedText: "x", speakerId: "s2" }), "Speaker 2 has no voice sample yet"],
    ["a failure", line("a", 0, 1, { translatedText: "x", speakerId: "s1", lastFailure: "Boom." }), "The last attempt failed: Boom."],
    ["all set", line("a", 0, 1, { translatedText: "x", speakerId: "s1" }), "Will be spoken on the next Dub"],
    ["left out", line("a", 0, 1, { excluded: true }), null],
  ])("no audio: %s", (_, subject, reason) => {
    const project = dubProject({ speakers: [speaker("s1", { referenceId: "r1" }), speaker("s2")] });
    expect(noAudioReason(project, subject)).toBe(reason);
  });
});

describe("filtering the line table", () => {
  const project = dubProject({
    segments: [line("b", 5, 6, { sourceText: "Say hello", translatedText: "Sag hallo" }), line("a", 1, 2, { sourceText: "the end", translatedText: "start" })],
  });
  const rows = buildLineRows(project, new Map([["b", "failed"]]));

  it("numbers rows by start time", () => {
    expect(rows.map((row) => [row.segment.id, row.number, row.state])).toEqual([
      ["a", 1, "not-started"],
      ["b", 2, "failed"],
    ]);
  });

  it.each([
    [" HeLLo ", ["b"]],
    ["end start", []],
    ["end\nstart", ["a"]],
  ])("a search for %j finds %j", (search, ids) => {
    expect(filterLineRows(rows, { ...DEFAULT_LINE_FILTER, search }).map((row) => row.segment.id)).toEqual(ids);
  });

  it("keeps the attention states", () => {
    expect(filterLineRows(rows, { ...DEFAULT_LINE_FILTER, filter: "attention" }).map((row) => row.segment.id)).toEqual(["b"]);
  });
});

describe("the run's progress", () => {
  const speaking = (fields: Partial<DubbingRun>): DubbingRun => ({ ...firstRunState("p", ["media", "generate"]), stage: "generate", ...fields });

  it.each<[string, Partial<DubbingRun>, { label: string; fraction: number | null; detail: string | null }]>([
    ["lines counted", { lines: { done: 3, failed: 1, total: 8, currentSegmentId: "x" } }, { label: "Speaking the lines", fraction: 0.5, detail: "4 of 8 lines, 1 failed" }],
    ["a line total of 0", { lines: { done: 0, failed: 0, total: 0, currentSegmentId: null }, progress: { fraction: 2, label: "Loading the voice" } }, { label: "Loading the voice", fraction: 1, detail: null }],
    ["no label", { stage: "media", progress: { fraction: null, label: null } }, { label: "Preparing the audio", fraction: null, detail: null }],
  ])("%s", (_, fields, view) => {
    expect(runProgressView(speaking(fields))).toMatchObject(view);
  });

  it("shows every stage pending without a run", () => {
    expect(runProgressView(null)).toMatchObject({ stage: null, label: "" });
    expect(runProgressView(null).stages).toHaveLength(9);
  });

  it.each<[DubbingRun["status"], string[]]>([
    ["running", ["l2"]],
    ["stopping", []],
  ])("the line in progress of a %s run", (status, ids) => {
    expect([...linesInProgress(speaking({ status, lines: { done: 1, failed: 0, total: 3, currentSegmentId: "l2" } }))]).toEqual(ids);
  });
});
