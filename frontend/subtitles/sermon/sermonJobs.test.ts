import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBridge, settle } from "../../shell/bridge/mockBridge";
import { TaskRegistry } from "../../shell/taskRegistry";
import { JobCancelledError, SermonJobs, type JobContext, type JobResult, type SermonJobKind } from "./sermonJobs";
import { SermonProjectStore } from "./sermonProjectStore";
import type { SermonProject } from "./sermonRecords";
import { projectFile, readJson, testId, testProject } from "./sermonTestKit";

const SERMON = testId("sermon", 1);

/** A work that waits until the test ends it, and hands the test its context. */
function heldWork() {
  let finish!: (result: JobResult | void) => void;
  let fail!: (error: unknown) => void;
  let context!: JobContext;
  const work = (given: JobContext) => {
    context = given;
    return new Promise<JobResult | void>((resolve, reject) => {
      finish = resolve;
      fail = reject;
    });
  };
  return { work, finish: (result?: JobResult) => finish(result), fail: (error: unknown) => fail(error), context: () => context };
}

let bridge: MockBridge;
let store: SermonProjectStore;
let tasks: TaskRegistry;
let jobs: SermonJobs;

beforeEach(() => {
  bridge = new MockBridge().install();
  store = new SermonProjectStore();
  tasks = new TaskRegistry();
  jobs = new SermonJobs({ tasks, updateProject: store.updateProject });
});
afterEach(() => bridge.uninstall());

const noticeTexts = () => jobs.getNotices().map((notice) => [notice.tone, notice.text]);

describe("blockedReason", () => {
  it.each<[string, SermonJobKind, SermonJobKind, string]>([
    ["the same kind", "translate", "translate", "Translation is already running."],
    ["the same kind, detection", "detect", "detect", "AI reference detection is already running."],
    ["a transcription beside a translation", "translate", "transcribe", "Wait for the running job to finish, or cancel it, before transcribing again."],
    ["a transcription beside a detection", "detect", "transcribe", "Wait for the running job to finish, or cancel it, before transcribing again."],
    ["a translation beside a transcription", "transcribe", "translate", "Wait for transcription to finish first."],
    ["a detection beside a transcription", "transcribe", "detect", "Wait for transcription to finish first."],
  ])("%s is refused with its reason, shown as a warning", async (_name, running, asked, reason) => {
    const held = heldWork();
    expect(jobs.run(SERMON, running, "First", held.work)).toBe(true);

    expect(jobs.blockedReason(SERMON, asked)).toBe(reason);
    const second = vi.fn(async () => undefined);
    expect(jobs.run(SERMON, asked, "Second", second)).toBe(false);
    expect(second).not.toHaveBeenCalled();
    expect(noticeTexts()).toEqual([["warning", reason]]);
    held.finish();
  });

  it("lets a translation and a detection run side by side, and jobs of other sermons", () => {
    jobs.run(SERMON, "translate", "Translating", heldWork().work);

    expect(jobs.blockedReason(SERMON, "detect")).toBeNull();
    expect(jobs.blockedReason(testId("sermon", 2), "transcribe")).toBeNull();
  });
});

describe("running a job", () => {
  it("holds the task \"sermon-{id}:{kind}\" with its label while it runs, with progress that starts at \"Starting…\"", async () => {
    const held = heldWork();
    jobs.run(SERMON, "transcribe", "Transcribing sermon “Grace”", held.work);

    expect([...tasks.getTasks()].map(([key, entry]) => [key, entry.label])).toEqual([[`sermon-${SERMON}:transcribe`, "Transcribing sermon “Grace”"]]);
    expect(jobs.getJob(SERMON, "transcribe")?.progress).toEqual({ percent: null, label: "Starting…" });
    held.context().setProgress({ percent: 40, label: "Transcribing — 40%" });
    expect(jobs.getJob(SERMON, "transcribe")?.progress).toEqual({ percent: 40, label: "Transcribing — 40%" });
    expect(jobs.isBusy(SERMON)).toBe(true);

    held.finish();
    await jobs.whenDone(SERMON, "transcribe");
    expect(tasks.getTasks().size).toBe(0);
    expect(jobs.getJobs().size).toBe(0);
  });

  it.each<[string, (held: ReturnType<typeof heldWork>) => void, [string, string]]>([
    ["a failure", (held) => held.fail(new Error("No speech was recognised.")), ["danger", "Translating failed: No speech was recognised."]],
    ["a failure given as text", (held) => held.fail("Network down"), ["danger", "Translating failed: Network down"]],
    ["a cancellation the work reports", (held) => held.fail(new JobCancelledError()), ["info", "Translating cancelled."]],
  ])("%s ends the job with its notice", async (_name, end, notice) => {
    const held = heldWork();
    jobs.run(SERMON, "translate", "Translating", held.work);
    end(held);
    await jobs.whenDone(SERMON, "translate");

    expect(noticeTexts()).toEqual([notice]);
    expect(jobs.getJobs().size).toBe(0);
  });

  it("cancel aborts the signal and calls the cancel action; the failure that follows is a cancellation", async () => {
    const held = heldWork();
    const onCancel = vi.fn(() => true);
    jobs.run(SERMON, "transcribe", "Transcribing", held.work, onCancel);

    expect(await jobs.cancel(SERMON, "transcribe")).toBe(true);
    expect(held.context().signal.aborted).toBe(true);
    expect(onCancel).toHaveBeenCalledOnce();
    held.fail(new Error("Transcription cancelled"));
    await jobs.whenDone(SERMON, "transcribe");

    expect(noticeTexts()).toEqual([["info", "Transcribing cancelled."]]);
  });

  it("the task registry's cancel reaches the job", async () => {
    const held = heldWork();
    jobs.run(SERMON, "detect", "Detecting", held.work);

    await tasks.getTasks().get(`sermon-${SERMON}:detect`)?.onCancel?.();

    expect(held.context().signal.aborted).toBe(true);
  });

  it.each([
    ["no job", undefined, false, false],
    ["an action that refuses", () => false, true, false],
    ["an action that fails", () => Promise.reject(new Error("gone")), true, false],
    ["no action", undefined, true, true],
  ])("cancel with %s: started %s, answers %s", async (_name, action, start, answer) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    if (start) jobs.run(SERMON, "translate", "Translating", heldWork().work, action);
    expect(await jobs.cancel(SERMON, "translate")).toBe(answer);
  });
});

describe("delivering results", () => {
  const retitle = (title: string) => (project: SermonProject) => ({ ...project, title });

  it("an update goes to the workspace attached to the sermon, not to the file", async () => {
    await store.saveProject(testProject(1));
    const applied: SermonProject[] = [];
    jobs.attach(SERMON, (update) => void applied.push(update(testProject(1))));
    const held = heldWork();
    jobs.run(SERMON, "translate", "Translating", held.work);

    held.finish({ update: retitle("From the job"), notices: [{ tone: "success", text: "Translated to Spanish." }] });
    await jobs.whenDone(SERMON, "translate");

    expect(applied.map((project) => project.title)).toEqual(["From the job"]);
    expect(readJson<SermonProject>(bridge, projectFile(bridge, SERMON)).title).toBe("Sermon 1");
    expect(noticeTexts()).toEqual([["success", "Translated to Spanish."]]);
  });

  it("without a workspace, and after it detached, the update goes through the store", async () => {
    await store.saveProject(testProject(1));
    const detach = jobs.attach(SERMON, () => {
      throw new Error("detached workspace reached");
    });
    detach();
    const held = heldWork();
    jobs.run(SERMON, "translate", "Translating", held.work);

    held.finish({ update: retitle("Stored by the job") });
    await jobs.whenDone(SERMON, "translate");

    expect(readJson<SermonProject>(bridge, projectFile(bridge, SERMON)).title).toBe("Stored by the job");
    expect(noticeTexts()).toEqual([]);
  });

  it("a project deleted before its job finished is logged, and nothing is written", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const held = heldWork();
    jobs.run(SERMON, "transcribe", "Transcribing", held.work);

    held.finish({ update: retitle("Lost") });
    await jobs.whenDone(SERMON, "transcribe");

    expect(warn).toHaveBeenCalledWith(`[sermonJobs] Project ${SERMON} was deleted before its job finished.`);
    expect(bridge.fs.text(projectFile(bridge, SERMON))).toBeUndefined();
  });

  it("a second workspace's attach wins; the first one's detach leaves it in place", async () => {
    const first = vi.fn();
    const second = vi.fn();
    const detachFirst = jobs.attach(SERMON, first);
    jobs.attach(SERMON, second);
    detachFirst();
    const held = heldWork();
    jobs.run(SERMON, "detect", "Detecting", held.work);
    held.finish({ update: retitle("x") });
    await jobs.whenDone(SERMON, "detect");

    expect([first.mock.calls.length, second.mock.calls.length]).toEqual([0, 1]);
  });

  it("notices are dismissed one by one", async () => {
    jobs.addNotice(SERMON, { tone: "info", text: "One" });
    jobs.addNotice(SERMON, { tone: "info", text: "Two" });

    jobs.dismissNotice(jobs.getNotices()[0].id);
    await settle();

    expect(jobs.getNotices().map((notice) => notice.text)).toEqual(["Two"]);
  });
});
