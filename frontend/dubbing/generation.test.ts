import { describe, expect, it, vi } from "vitest";
import { canonicalJson, stableHash } from "../shell/stableHash";
import { dubProject, line, sample, speaker } from "./dubbingTestKit";
import type { FileFacts } from "./dubbingHost";
import { exportRefusal, generationContext, lineFingerprint, lineState, lineStates, linesToSpeak, mixFingerprint, type GenerationContext } from "./generation";
import type { DubbingProject, DubbingSegment, LineGeneration } from "./project";
import { DEFAULT_MIX_SETTINGS, type TtsOptions } from "./runOptions";

vi.mock("../shell/stableHash", async (importOriginal) => {
  const original = await importOriginal<typeof import("../shell/stableHash")>();
  return { ...original, stableHash: vi.fn(original.stableHash) };
});

const TTS: TtsOptions = { engine: "chatterbox", engineVersion: "1.2", settings: {} };

/** File facts of every path; a path not listed does not exist. */
const filesOf = (facts: Record<string, FileFacts>) => ({ fileInfo: async (path: string) => facts[path] ?? null });

const SAMPLE_FILES = { "/p/references/s1/r1.wav": { sizeBytes: 100, modifiedMs: 5 }, "/p/references/s1/r2.wav": { sizeBytes: 200, modifiedMs: 6 } };

function spokenProject(fields: Partial<DubbingSegment> = {}): DubbingProject {
  return dubProject({
    segments: [line("a", 0, 2, { translatedText: "Hallo.", speakerId: "s1", ...fields })],
    speakers: [speaker("s1", { referenceId: "r1" })],
    references: [sample("r1", "s1", "auto"), sample("r2", "s1", "user")],
  });
}

const takeOf = (fingerprint: string, fields: Partial<LineGeneration> = {}): LineGeneration => ({
  fingerprint,
  audioPath: "/p/generated/a.wav",
  durationSec: 1,
  sha256: "abc",
  engine: "chatterbox",
  engineVersion: "1.2",
  createdAt: 1,
  ...fields,
});

/** The project with its line spoken under the current context. */
async function spoken(): Promise<DubbingProject> {
  const project = spokenProject();
  const context = await generationContext(project, TTS, filesOf(SAMPLE_FILES));
  const fingerprint = lineFingerprint(project, project.segments[0], context);
  return { ...project, segments: [{ ...project.segments[0], generation: takeOf(fingerprint) }] };
}

describe("line fingerprints", () => {
  const withLine = (project: DubbingProject, change: Partial<DubbingSegment>): DubbingProject => ({ ...project, segments: [{ ...project.segments[0], ...change }] });

  it.each<[string, (p: DubbingProject) => DubbingProject, TtsOptions, Record<string, FileFacts>]>([
    ["the text", (p) => withLine(p, { translatedText: "Guten Tag." }), TTS, SAMPLE_FILES],
    ["the target language", (p) => ({ ...p, targetLanguage: "fr" }), TTS, SAMPLE_FILES],
    ["another sample", (p) => ({ ...p, speakers: [speaker("s1", { referenceId: "r2" })] }), TTS, SAMPLE_FILES],
    ["the same sample file with another size", (p) => p, TTS, { ...SAMPLE_FILES, "/p/references/s1/r1.wav": { sizeBytes: 101, modifiedMs: 5 } }],
    ["the same sample file with another time", (p) => p, TTS, { ...SAMPLE_FILES, "/p/references/s1/r1.wav": { sizeBytes: 100, modifiedMs: 9 } }],
    ["the sample file gone", (p) => p, TTS, {}],
    ["the runtime version", (p) => p, { ...TTS, engineVersion: "1.3" }, SAMPLE_FILES],
    ["the engine", (p) => p, { ...TTS, engine: "other" }, SAMPLE_FILES],
  ])("a change of %s makes the take out of date", async (_, change, tts, facts) => {
    const base = await spoken();
    const unchanged = await generationContext(base, TTS, filesOf(SAMPLE_FILES));
    expect(lineStates(base, unchanged).get("a")).toBe("generated");
    const changed = change(base);
    const context = await generationContext(changed, tts, filesOf(facts));
    expect(lineStates(changed, context).get("a")).toBe("out-of-date");
    expect(linesToSpeak(changed, context)).toEqual(["a"]);
  });

  it("hashes a line once per context while its inputs stay the same, and again under a new context", async () => {
    const project = spokenProject();
    const context = await generationContext(project, TTS, filesOf(SAMPLE_FILES));
    const hash = vi.mocked(stableHash);
    hash.mockClear();
    const first = lineFingerprint(project, project.segments[0], context);
    expect(lineFingerprint(project, project.segments[0], context)).toBe(first);
    expect(hash).toHaveBeenCalledTimes(1);
    const other: GenerationContext = { ...context };
    expect(lineFingerprint(project, project.segments[0], other)).toBe(first);
    expect(hash).toHaveBeenCalledTimes(2);
    expect(lineFingerprint({ ...project, targetLanguage: "fr" }, project.segments[0], other)).not.toBe(first);
  });
});

describe("line states", () => {
  type Take = "none" | "current" | "long" | "old";
  it.each<[string, Partial<DubbingSegment>, Take, boolean, string]>([
    ["a line being spoken, whatever else holds", { lastFailure: "x" }, "current", true, "processing"],
    ["a failure over a current take", { lastFailure: "Engine failed" }, "current", false, "failed"],
    ["an approved take from an earlier text", { approved: true }, "old", false, "out-of-date"],
    ["an approved current take that runs long", { approved: true }, "long", false, "approved"],
    ["a current take that runs past its window", {}, "long", false, "needs-review"],
    ["a current take that fits", {}, "current", false, "generated"],
    ["a translated line whose speaker has a sample", {}, "none", false, "ready"],
    ["a line without a speaker", { speakerId: null }, "none", false, "not-started"],
    ["a line without a translation", { translatedText: " " }, "none", false, "not-started"],
  ])("%s", async (_, fields, takeKind, speaking, expected) => {
    const project = spokenProject();
    const context = await generationContext(project, TTS, filesOf(SAMPLE_FILES));
    const current = lineFingerprint(project, project.segments[0], context);
    const takes: Record<Take, LineGeneration | null> = { none: null, current: takeOf(current), long: takeOf(current, { durationSec: 4 }), old: takeOf("old") };
    const subject = { ...project.segments[0], ...fields, generation: takes[takeKind] };
    expect(lineState(project, subject, context, speaking ? new Set(["a"]) : null, null)).toBe(expected);
  });

  it("a speaker without a sample leaves the line not started", async () => {
    const project = { ...spokenProject(), speakers: [speaker("s1")] };
    const context = await generationContext(project, TTS, filesOf(SAMPLE_FILES));
    expect(lineStates(project, context).get("a")).toBe("not-started");
  });
});

describe("the export gate", () => {
  it.each([
    [[null, null], "2 lines have no dubbed audio yet, so the video cannot be saved. Run the dub again to speak the missing lines, or exclude them."],
    [[null, "stale"], "1 line has no dubbed audio yet, so the video cannot be saved. Run the dub again to speak the missing lines, or exclude them."],
    [["stale", "current"], "1 line has audio made from an earlier text or voice that could not be spoken again, so the video cannot be saved. Regenerate them, approve the audio as it is, or exclude them."],
    [["stale-approved", "current"], null],
  ])("takes %j refuse with %j", async (takes, refusal) => {
    const base = spokenProject();
    const context = await generationContext(base, TTS, filesOf(SAMPLE_FILES));
    const current = lineFingerprint(base, base.segments[0], context);
    const make = (kind: string | null, id: string): DubbingSegment =>
      line(id, 0, 2, { translatedText: "Hallo.", speakerId: "s1", approved: kind === "stale-approved", generation: kind === null ? null : takeOf(kind === "current" ? current : "old") });
    const project = { ...base, segments: [make(takes[0], "a"), make(takes[1], "b"), line("c", 3, 4, { excluded: true })] };
    expect(exportRefusal(project, context)).toBe(refusal);
  });
});

describe("mix fingerprints", () => {
  const take = (fingerprint: string) => takeOf(fingerprint, { sha256: `sha-${fingerprint}` });
  const mixed = (): DubbingProject =>
    dubProject({
      segments: [line("b", 1, 2, { generation: take("fb") }), line("a", 1, 3, { generation: take("fa") }), line("c", 0.5, 1, { generation: take("fc"), excluded: true })],
    });

  it("lists equal starts by id, so the line order of the project does not count", () => {
    const project = mixed();
    const expected = stableHash(
      canonicalJson({
        lines: [
          ["a", "fa", "sha-fa", 1, 3, 1],
          ["b", "fb", "sha-fb", 1, 2, 1],
        ],
        settings: DEFAULT_MIX_SETTINGS,
        stems: "separated",
        source: { path: project.mediaPath, track: 0, media: null },
      }),
    );
    expect(mixFingerprint(project, DEFAULT_MIX_SETTINGS)).toBe(expected);
    expect(mixFingerprint({ ...project, segments: [...project.segments].reverse() }, DEFAULT_MIX_SETTINGS)).toBe(expected);
  });

  it("changes when a spoken line is left out or a level moves", () => {
    const project = mixed();
    const before = mixFingerprint(project, DEFAULT_MIX_SETTINGS);
    const leftOut = { ...project, segments: project.segments.map((l) => (l.id === "a" ? { ...l, excluded: true as const } : l)) };
    expect(mixFingerprint(leftOut, DEFAULT_MIX_SETTINGS)).not.toBe(before);
    expect(mixFingerprint(project, { ...DEFAULT_MIX_SETTINGS, dubDb: 1 })).not.toBe(before);
  });
});
