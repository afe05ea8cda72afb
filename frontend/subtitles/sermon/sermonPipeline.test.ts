import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { CommandError } from "../../shell/bridge/bridge";
import { MockBridge, settle } from "../../shell/bridge/mockBridge";
import { TaskRegistry } from "../../shell/taskRegistry";
import { TranscribeProgressStore } from "../../transcribe/transcribeProgress";
import { failureMarker } from "../ai/aiBatchRunner";
import type { AiTranslateRequest } from "../ai/aiTranslate";
import type { ChatRequest } from "../ai/chatClient";
import type { BibleBookSummary } from "../bible/bibleCommands";
import type { SubtitleBlock } from "../subtitleBlock";
import { aiDetectionJob, CLEANUP_SKIPPED, NOTHING_LEFT_TO_CHECK, transcriptionJob, translationJob, type PipelineServices } from "./sermonPipeline";
import type { SermonJobSpec } from "./sermonJobStarters";
import { SermonJobs, type SermonJobKind } from "./sermonJobs";
import type { CleanupMode, SermonProject } from "./sermonRecords";
import { segment, testProject, testReference } from "./sermonTestKit";

const RECORDING = "/home/tester/Sermons/sunday.mp3";
const OUTPUT = "/home/tester/Sermons/sunday.srt";
const BOOKS: BibleBookSummary[] = [{ id: "john", name: "John", chapterCount: 21, versesPerChapter: [51, 25, 36] }];
const SPOKEN = [segment("s1", 0, 4, "Good morning church."), segment("s2", 4, 8, "Turn with me to John 3:16 this morning."), segment("s3", 8, 12, "God so loved the world.")];

let bridge: MockBridge;
let jobs: SermonJobs;
let project: SermonProject;
let services: PipelineServices;
let progress: TranscribeProgressStore;
let cleanupGoals: string[][];

beforeEach(() => {
  bridge = new MockBridge().install();
  progress = new TranscribeProgressStore();
  project = testProject(1, { title: "Grace", media: { path: RECORDING, filename: "sunday.mp3", durationSeconds: 12 } });
  jobs = new SermonJobs({
    tasks: new TaskRegistry(),
    updateProject: async (_id, change) => {
      project = change(project);
      return true;
    },
  });
  cleanupGoals = [];
  services = {
    transcribe: vi.fn(async () => OUTPUT),
    cancelTranscription: vi.fn(async () => true),
    progress,
    readSegments: vi.fn(async () => SPOKEN),
    vocabularyOf: vi.fn(async () => "  Ebenezer, Maranatha  "),
    deepSeekKey: vi.fn(async () => "sk-test"),
    cleanup: vi.fn(async (blocks: readonly SubtitleBlock[], _language: string, _key: string, options?: { goals?: readonly string[] }) => {
      cleanupGoals.push([...(options?.goals ?? [])]);
      return { blocks: blocks.map((block) => ({ ...block, text: `${block.text} (clean)` })), failed: 0 };
    }) as unknown as PipelineServices["cleanup"],
    translate: vi.fn(async (request: AiTranslateRequest) => request.rows.map((row) => `NL ${request.sources[row].text}`)),
    chat: vi.fn(async () => '{"references":[]}'),
    books: vi.fn(async () => BOOKS),
  };
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => bridge.uninstall());

const notices = () => jobs.getNotices().map((notice) => [notice.tone, notice.text]);

async function runJob(kind: SermonJobKind, spec: SermonJobSpec) {
  expect(jobs.run(project.id, kind, spec.label, spec.work, spec.onCancel)).toBe(true);
  await jobs.whenDone(project.id, kind);
}

describe("the transcription job", () => {
  test("transcribes with the sermon's choices and the profile's vocabulary, finds the references and replaces the transcript", async () => {
    project = { ...project, transcriptionSettings: { model: "small", useGpu: false }, translation: { targetLanguage: "nl", segments: [], completedAt: "x", outdated: false } };
    await runJob("transcribe", transcriptionJob(project, services));
    expect(services.transcribe).toHaveBeenCalledWith(expect.objectContaining({ video: RECORDING, language: "en", model: "small", useGpu: false, initialPrompt: "Ebenezer, Maranatha" }));
    expect(notices()).toEqual([["success", "Transcribed 3 segments and found 1 Bible reference."]]);
    expect(project.segments.map((s) => s.id)).toEqual(["s1", "s2", "s3"]);
    expect(project.bibleReferences.map((r) => [r.bookId, r.chapter, r.startVerse, r.startSegmentId])).toEqual([["john", 3, 16, "s2"]]);
    expect(project.translation).toBeNull();
  });

  test("its progress mirrors the recording's transcription progress", async () => {
    let finish!: (path: string) => void;
    services.transcribe = () => new Promise((resolve) => (finish = resolve));
    const spec = transcriptionJob(project, services);
    jobs.run(project.id, "transcribe", spec.label, spec.work, spec.onCancel);
    await settle();
    progress.set(RECORDING, { status: "extracting_audio", progress: 40 });
    expect(jobs.getJob(project.id, "transcribe")?.progress).toEqual({ percent: 40, label: "Transcribing — extracting audio" });
    finish(OUTPUT);
    await jobs.whenDone(project.id, "transcribe");
  });

  test.each<[string, (spec: SermonJobSpec) => Promise<void>]>([
    [
      "the user's cancel",
      async () => {
        await jobs.cancel(project.id, "transcribe");
      },
    ],
    ["a transcription that answers it was cancelled", async () => undefined],
  ])("%s ends as a cancelled notice, never a failure", async (_, stop) => {
    let fail!: (error: unknown) => void;
    services.transcribe = () => new Promise((_resolve, reject) => (fail = reject));
    const spec = transcriptionJob(project, services);
    jobs.run(project.id, "transcribe", spec.label, spec.work, spec.onCancel);
    await settle();
    await stop(spec);
    fail(new CommandError("transcribe_video", "Transcription cancelled", "cancelled"));
    await jobs.whenDone(project.id, "transcribe");
    expect(notices()).toEqual([["info", "Transcribing sermon “Grace” cancelled."]]);
    expect(project.segments).toEqual([]);
  });

  test("the cancel action cancels the transcription of the recording", async () => {
    await transcriptionJob(project, services).onCancel?.();
    expect(services.cancelTranscription).toHaveBeenCalledWith(RECORDING);
  });

  test("no segments: \"No speech was recognised. …\"", async () => {
    services.readSegments = async () => [];
    await runJob("transcribe", transcriptionJob(project, services));
    expect(notices()).toEqual([["danger", "Transcribing sermon “Grace” failed: No speech was recognised. Check that the recording has audible speech in English."]]);
  });

  test.each<[CleanupMode, string[][]]>([
    ["verbatim", []],
    ["clean", [["fix"]]],
    ["publication", [["fix", "flow", "tighten"]]],
  ])("clean-up mode %s asks the AI for %j", async (mode, goals) => {
    project = { ...project, cleanupMode: mode };
    await runJob("transcribe", transcriptionJob(project, services));
    expect(cleanupGoals).toEqual(goals);
    expect(project.segments[0].text).toBe(mode === "verbatim" ? "Good morning church." : "Good morning church. (clean)");
  });

  test("without a key the clean-up is skipped with its warning", async () => {
    project = { ...project, cleanupMode: "clean" };
    services.deepSeekKey = async () => null;
    await runJob("transcribe", transcriptionJob(project, services));
    expect(notices()).toEqual([
      ["success", "Transcribed 3 segments and found 1 Bible reference."],
      ["warning", CLEANUP_SKIPPED],
    ]);
    expect(cleanupGoals).toEqual([]);
  });

  test.each<[number, string]>([
    [1, "AI cleanup could not process 1 segment; it was kept as transcribed."],
    [2, "AI cleanup could not process 2 segments; they were kept as transcribed."],
  ])("%d failed segment(s)", async (failed, text) => {
    project = { ...project, cleanupMode: "clean" };
    services.cleanup = (async (blocks: SubtitleBlock[]) => ({ blocks, failed })) as unknown as PipelineServices["cleanup"];
    await runJob("transcribe", transcriptionJob(project, services));
    expect(notices()[1]).toEqual(["warning", text]);
  });

  test("a failed clean-up keeps the verbatim transcript", async () => {
    project = { ...project, cleanupMode: "publication" };
    services.cleanup = (async () => {
      throw new Error("Invalid API key");
    }) as unknown as PipelineServices["cleanup"];
    await runJob("transcribe", transcriptionJob(project, services));
    expect(notices()[1]).toEqual(["warning", "AI cleanup failed, so the verbatim transcript was kept: Invalid API key"]);
    expect(project.segments[0].text).toBe("Good morning church.");
  });

  test("a fall-back to the CPU adds its warning", async () => {
    services.transcribe = async () => {
      progress.set(RECORDING, { status: "completed", progress: 100, gpuFallback: "CUDA driver too old" });
      return OUTPUT;
    };
    await runJob("transcribe", transcriptionJob(project, services));
    expect(notices()).toEqual([
      ["success", "Transcribed 3 segments and found 1 Bible reference."],
      ["warning", "Transcribed on the CPU: CUDA driver too old"],
    ]);
  });
});

describe("the translation job", () => {
  beforeEach(() => {
    project = { ...project, segments: SPOKEN };
  });

  test("translates with the context hint and stores the translation with its language and time", async () => {
    await runJob("translate", translationJob(project, { targetLanguage: "nl" }, services));
    const request = vi.mocked(services.translate).mock.calls[0][0];
    expect([request.sourceLanguage, request.targetLanguage, request.options?.contextHint]).toEqual(["en", "nl", "A church sermon, titled “Grace”"]);
    expect(notices()).toEqual([["success", "Translated to Dutch."]]);
    expect(project.translation).toEqual({
      targetLanguage: "nl",
      segments: SPOKEN.map((s) => ({ ...s, text: `NL ${s.text}` })),
      completedAt: new Date(bridge.clock.now()).toISOString(),
      outdated: false,
    });
  });

  test.each<[string, Partial<PipelineServices>, string]>([
    ["no key", { deepSeekKey: async () => null }, "Add a DeepSeek API key in AI Providers to translate."],
    [
      "nothing translated",
      { translate: async (request: AiTranslateRequest) => request.rows.map(() => failureMarker("Translation", "timeout")) },
      "No line could be translated. Check your connection and DeepSeek key, then try again.",
    ],
  ])("%s fails with its text", async (_, change, text) => {
    services = { ...services, ...change };
    await runJob("translate", translationJob(project, { targetLanguage: "nl" }, services));
    expect(notices()).toEqual([["danger", `Translating sermon “Grace” failed: ${text}`]]);
    expect(project.translation).toBeNull();
  });

  test("two lines that failed are left blank and said", async () => {
    services.translate = async (request) => request.rows.map((row) => (row === 1 ? `NL ${request.sources[row].text}` : failureMarker("Translation", "timeout")));
    await runJob("translate", translationJob(project, { targetLanguage: "nl" }, services));
    expect(notices()).toEqual([["warning", "Translated to Dutch, but 2 lines could not be translated and were left blank. Translate again to retry."]]);
    expect(project.translation?.segments.map((s) => s.text)).toEqual(["", "NL Turn with me to John 3:16 this morning.", ""]);
  });

  test("a transcript edited meanwhile marks the translation outdated; one whose segments changed gets none", async () => {
    const spec = translationJob(project, { targetLanguage: "nl" }, services);
    project = { ...project, segments: [SPOKEN[0], { ...SPOKEN[1], text: "Edited" }, SPOKEN[2]] };
    await runJob("translate", spec);
    expect(project.translation?.outdated).toBe(true);

    const second = translationJob(project, { targetLanguage: "de" }, services);
    project = { ...project, segments: SPOKEN.slice(0, 2), translation: null };
    await runJob("translate", second);
    expect(project.translation).toBeNull();
  });

  test("a transcription asked for while it runs is refused", async () => {
    let finish!: (texts: string[]) => void;
    services.translate = () => new Promise((resolve) => (finish = resolve));
    const spec = translationJob(project, { targetLanguage: "nl" }, services);
    jobs.run(project.id, "translate", spec.label, spec.work);
    await settle();
    const transcribe = transcriptionJob(project, services);
    expect(jobs.run(project.id, "transcribe", transcribe.label, transcribe.work)).toBe(false);
    expect(notices()).toEqual([["warning", "Wait for the running job to finish, or cancel it, before transcribing again."]]);
    expect(services.transcribe).not.toHaveBeenCalled();
    finish(SPOKEN.map((s) => s.text));
    await jobs.whenDone(project.id, "translate");
  });
});

describe("the AI detection job", () => {
  const segments = Array.from({ length: 4 }, (_, i) => segment(`s${i + 1}`, i * 4, i * 4 + 3, `Words ${i + 1}`));

  test("checks only the segments where no reference starts, merges what it finds and says how many", async () => {
    project = {
      ...project,
      segments,
      bibleReferences: [testReference("ref-a", "s1"), testReference("ref-b", "s3", { status: "ignored", userReviewed: true, startTimestamp: 8, endTimestamp: 11 })],
    };
    const asked: ChatRequest[] = [];
    services.chat = async (request) => {
      asked.push(request);
      return JSON.stringify({ references: [{ segmentId: "s4", bookId: "Jn", chapter: 3, startVerse: 17, endVerse: 17, confidence: "medium", quote: "verse seventeen" }] });
    };
    await runJob("detect", aiDetectionJob(project, services));
    expect(asked.map((request) => request.user)).toEqual(["[context, do not report: s1] Words 1\n[s2] Words 2\n[s3] Words 3\n[s4] Words 4"]);
    expect(notices()).toEqual([["success", "AI detection found 1 new reference to review."]]);
    expect(project.bibleReferences.map((r) => [r.startSegmentId, r.source, r.status])).toEqual([
      ["s1", "deterministic", "confirmed"],
      ["s3", "deterministic", "ignored"],
      ["s4", "ai", "review"],
    ]);
  });

  test("nothing left to check, no key, and parts it could not process", async () => {
    project = { ...project, segments: segments.slice(0, 1), bibleReferences: [testReference("ref-a", "s1")] };
    await runJob("detect", aiDetectionJob(project, services));
    expect(notices()).toEqual([["info", NOTHING_LEFT_TO_CHECK]]);

    services.deepSeekKey = async () => null;
    await runJob("detect", aiDetectionJob({ ...project, bibleReferences: [] }, services));
    expect(notices()[1]).toEqual(["danger", "Detecting Bible references in “Grace” failed: Add a DeepSeek API key in AI Providers to use AI-assisted detection."]);

    services.deepSeekKey = async () => "sk";
    services.chat = async () => "not json";
    await runJob("detect", aiDetectionJob({ ...project, bibleReferences: [] }, services));
    expect(notices().slice(2)).toEqual([
      ["success", "AI detection found 0 new references to review."],
      ["warning", "AI detection couldn't process 1 part of the transcript (AI response could not be parsed). Run it again to retry those parts."],
    ]);
  });
});
