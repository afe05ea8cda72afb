import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { activityLog } from "../../shell/dashboard/activityLog";
import { taskRegistry } from "../../shell/taskRegistry";
import { dubProject, line, sample, speaker } from "../dubbingTestKit";
import { DubbingHostError } from "../hostErrors";
import type { DubbingProject, DubbingSegment } from "../project";
import { DEFAULT_EXPORT_OPTIONS, DEFAULT_MIX_SETTINGS } from "../runOptions";
import { DubbingJobStore, PROJECT_GONE_MESSAGE } from "./dubbingJobs";
import { FakeDubbingHost, FILES, gate } from "./fakeDubbingHost";
import { missingApprovedMessage } from "./speakingStages";
import type { DubbingRun, RunOptions } from "./runState";

const OPTIONS: RunOptions = { tts: { engine: "chatterbox", engineVersion: "1.2", settings: {} }, mix: { ...DEFAULT_MIX_SETTINGS } };
const ID = "dub-test";

/** A project with its video only: every stage has work to do. */
const fresh = (): DubbingProject => dubProject({ id: ID });

/** A project ready to speak: media, stems and a sample on disk, lines translated with a speaker. */
function readyToSpeak(host: FakeDubbingHost, lines: Partial<DubbingSegment>[] = [{}, {}]): DubbingProject {
  for (const path of [FILES.separationInput, FILES.dialogueStem, FILES.backgroundStem, "/p/references/s1/r1.wav"]) host.touch(path);
  const project = dubProject({
    id: ID,
    media: { durationSec: 60, channelLayout: "stereo" },
    speakersDetected: true,
    speakers: [speaker("s1", { referenceId: "r1" })],
    references: [sample("r1", "s1", "auto", [1, 4])],
    segments: lines.map((fields, i) => line(`l${i + 1}`, i * 5 + 1, i * 5 + 4, { translatedText: `Zeile ${i + 1}`, speakerId: "s1", ...fields })),
  });
  host.projects.set(ID, project);
  return project;
}

const done = (run: DubbingRun) => run.stages.map(({ stage, status }) => `${stage}:${status}`);

describe("dubbing runs", () => {
  let jobs: DubbingJobStore;

  beforeEach(() => {
    jobs = new DubbingJobStore();
  });
  afterEach(() => vi.restoreAllMocks());

  it("takes a new project through eight stages; a second run only looks at the project and its files; new levels only mix again", async () => {
    const host = new FakeDubbingHost(fresh());
    const first = await jobs.start(ID, host, OPTIONS);
    expect(first).toMatchObject({ status: "finished", stage: null, lines: null, error: null });
    expect(done(first)).toEqual(["media", "dialogue", "separate", "speakers", "references", "translate", "generate", "mix"].map((s) => `${s}:done`));
    const saved = host.projects.get(ID)!;
    expect(saved.segments.map((l) => [l.translatedText, l.generation !== null])).toEqual([
      ["[de] Hello there.", true],
      ["[de] How are you?", true],
    ]);
    expect(saved.mix?.path).toBe(FILES.mix);
    expect(jobs.isRunning(ID)).toBe(false);

    host.calls.length = 0;
    expect((await jobs.start(ID, host, OPTIONS)).status).toBe("finished");
    expect(new Set(host.calls)).toEqual(new Set(["loadProject", "projectDir", "fileInfo"]));

    host.calls.length = 0;
    await jobs.start(ID, host, { ...OPTIONS, mix: { ...DEFAULT_MIX_SETTINGS, dubDb: 3 } });
    expect(host.calls).toContain("mix");
    expect(host.calls).not.toContain("generateLine");
  });

  it("speaks only the chosen line in seven stages", async () => {
    const host = new FakeDubbingHost();
    readyToSpeak(host, [{}, {}, {}]);
    const run = await jobs.start(ID, host, { ...OPTIONS, onlySegments: ["l2"] });
    expect(run.stages.map((s) => s.stage)).toEqual(["media", "dialogue", "separate", "speakers", "references", "translate", "generate"]);
    expect(host.generated.map((g) => g.text)).toEqual(["Zeile 2"]);
    expect(host.calls).not.toContain("mix");
  });

  it("saves the video in a ninth stage and records one activity without a path", async () => {
    const record = vi.spyOn(activityLog, "record").mockImplementation(() => undefined);
    const host = new FakeDubbingHost();
    readyToSpeak(host);
    const run = await jobs.start(ID, host, { ...OPTIONS, export: { ...DEFAULT_EXPORT_OPTIONS } });
    expect(run.stages).toHaveLength(9);
    expect(run).toMatchObject({ status: "finished", exportedPath: "/videos/film.dubbed.mkv" });
    expect(record.mock.calls).toEqual([[{ kind: "dub", cues: 2, seconds: 3, language: "en", target: "de", model: "chatterbox" }]]);
  });

  it("answers a second start with the first run's completion", async () => {
    const host = new FakeDubbingHost();
    readyToSpeak(host);
    const first = jobs.start(ID, host, OPTIONS);
    const second = jobs.start(ID, host, { ...OPTIONS, onlySegments: ["l1"] });
    expect(second).toBe(first);
    expect(jobs.isRunning(ID)).toBe(true);
    expect(taskRegistry.getTasks().get(`dubbing:${ID}`)?.label).toBe("Dubbing");
    expect((await second).stages).toHaveLength(8);
    expect(host.calls.filter((c) => c === "loadProject")).toHaveLength(1);
    expect(taskRegistry.getTasks().has(`dubbing:${ID}`)).toBe(false);
  });

  it("a stop while the project loads publishes stopping and ends stopped", async () => {
    const host = new FakeDubbingHost();
    const project = readyToSpeak(host);
    const loading = gate<DubbingProject | null>();
    host.override("loadProject", () => loading.promise);
    const completion = jobs.start(ID, host, OPTIONS);
    expect(jobs.stop(ID)).toBe(true);
    expect(jobs.stop(ID)).toBe(false);
    expect(jobs.getRun(ID)?.status).toBe("stopping");
    loading.open(project);
    expect(await completion).toMatchObject({ status: "stopped", error: null });
    expect(host.calls).not.toContain("generateLine");
    expect(jobs.stop(ID)).toBe(false);
  });

  it("applies an edit sent while loading before the first stage", async () => {
    const host = new FakeDubbingHost(fresh());
    const loading = gate<DubbingProject | null>();
    host.override("loadProject", () => loading.promise);
    const completion = jobs.start(ID, host, OPTIONS);
    const edited = line("mine", 1, 3, { sourceText: "Typed by hand" });
    expect(jobs.applyEdit(ID, (p) => ({ ...p, segments: [edited] }))).toBe(true);
    loading.open(fresh());
    await completion;
    expect(host.calls).not.toContain("provideDialogue");
    expect(host.saved[0].segments.map((l) => l.id)).toEqual(["mine"]);
    expect(jobs.applyEdit(ID, (p) => p)).toBe(false);
  });

  it("unloads the engine after running out of memory and asks again under a new id", async () => {
    const host = new FakeDubbingHost();
    readyToSpeak(host, [{}]);
    const ids: (string | undefined)[] = [];
    let failures = 1;
    host.override("generateLine", async (request, signal, progress) => {
      ids.push(request.requestId);
      if (failures-- > 0) throw new DubbingHostError("CUDA out of memory. Tried to allocate 2 GiB", "out-of-memory");
      return host.speak(request, signal, progress);
    });
    const run = await jobs.start(ID, host, OPTIONS);
    expect(run.status).toBe("finished");
    expect(host.calls.filter((c) => c === "unloadWorker")).toHaveLength(1);
    expect(new Set(ids).size).toBe(2);
    expect(host.projects.get(ID)!.segments[0].generation).not.toBeNull();
  });

  it("fails the run when memory runs out twice, with the message on the line", async () => {
    const host = new FakeDubbingHost();
    readyToSpeak(host);
    host.override("generateLine", async () => {
      throw new DubbingHostError("CUDA out of memory", "out-of-memory");
    });
    const run = await jobs.start(ID, host, OPTIONS);
    expect(run).toMatchObject({ status: "failed", error: "CUDA out of memory" });
    expect(host.projects.get(ID)!.segments.map((l) => l.lastFailure)).toEqual(["CUDA out of memory", null]);
    expect(host.calls.filter((c) => c === "generateLine")).toHaveLength(2);
    expect(done(run)).toContain("mix:pending");
  });

  it("records an ordinary failure on its line, goes on, and does not try that line again in the run", async () => {
    const host = new FakeDubbingHost();
    readyToSpeak(host);
    const texts: string[] = [];
    host.override("generateLine", async (request, signal, progress) => {
      texts.push(request.text);
      if (request.text === "Zeile 1") throw new DubbingHostError("The engine stopped unexpectedly.");
      return host.speak(request, signal, progress);
    });
    const run = await jobs.start(ID, host, OPTIONS);
    expect(run.status).toBe("finished");
    expect(texts).toEqual(["Zeile 1", "Zeile 2"]);
    expect(host.projects.get(ID)!.segments[0].lastFailure).toBe("The engine stopped unexpectedly.");
  });

  it("refuses to go on when the take of an approved line is missing", async () => {
    const host = new FakeDubbingHost();
    const taken = { fingerprint: "f", audioPath: "/data/dub-1/generated/gone.wav", durationSec: 1, sha256: "x", engine: "chatterbox", engineVersion: "1.2", createdAt: 1 };
    readyToSpeak(host, [{ approved: true, generation: taken }, {}]);
    const run = await jobs.start(ID, host, OPTIONS);
    expect(run).toMatchObject({ status: "failed", error: missingApprovedMessage(1) });
    expect(run.error).toBe("The audio of 1 approved line is missing from the project folder. Approved lines are never regenerated by a run: choose Regenerate on them.");
    expect(host.calls).not.toContain("generateLine");
  });

  it("ends the stage whose save failed with the save's message", async () => {
    const host = new FakeDubbingHost(fresh());
    host.override("saveProject", async () => {
      throw new Error("No space left on the disk.");
    });
    const run = await jobs.start(ID, host, OPTIONS);
    expect(run).toMatchObject({ status: "failed", error: "No space left on the disk." });
    expect(done(run).slice(0, 2)).toEqual(["media:pending", "dialogue:pending"]);
  });

  it("keeps the lines a stopped translation finished, then fails with its message", async () => {
    const host = new FakeDubbingHost();
    readyToSpeak(host, [{ translatedText: "", sourceText: "One" }, { translatedText: "", sourceText: "Two" }]);
    host.override("translate", async (project) => ({
      segments: project.segments.map((l) => (l.id === "l1" ? { ...l, translatedText: "Eins" } : l)),
      failure: "The translation stopped after 1 of 2 lines: the provider refused the request.",
    }));
    const run = await jobs.start(ID, host, OPTIONS);
    expect(run).toMatchObject({ status: "failed", error: "The translation stopped after 1 of 2 lines: the provider refused the request." });
    expect(host.projects.get(ID)!.segments.map((l) => l.translatedText)).toEqual(["Eins", ""]);
  });

  it("fails with the missing project's sentence, and keeps the outcome until dismissed", async () => {
    const host = new FakeDubbingHost();
    const run = await jobs.start(ID, host, OPTIONS);
    expect(run).toMatchObject({ status: "failed", error: PROJECT_GONE_MESSAGE });
    expect(jobs.getRun(ID)).toBe(run);
    jobs.dismiss(ID);
    expect(jobs.getRun(ID)).toBeNull();
  });

  it("a stop during a line ends the run stopped, without recording a failure", async () => {
    const host = new FakeDubbingHost();
    readyToSpeak(host);
    const speaking = gate<never>();
    host.override("generateLine", (_request, signal) => {
      signal.addEventListener("abort", () => speaking.fail(new DOMException("Cancelled", "AbortError")));
      return speaking.promise;
    });
    const completion = jobs.start(ID, host, OPTIONS);
    await vi.waitFor(() => expect(jobs.getRun(ID)?.lines?.currentSegmentId).toBe("l1"), { timeout: 10_000 });
    jobs.stop(ID);
    expect(await completion).toMatchObject({ status: "stopped", error: null });
    expect(host.projects.get(ID)!.segments[0].lastFailure).toBeNull();
  });
});
