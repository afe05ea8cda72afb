import { describe, expect, it } from "vitest";
import { LECTURE_WORKFLOW, testJob, testTask } from "../screen/resultsTestRun";
import {
  countsLine,
  currentStep,
  filesProgress,
  jobSteps,
  jobsInFilter,
  logLine,
  moreLabel,
  runStatusView,
  sameJob,
  skippedInputsTitle,
  stepsLine,
  succeededLine,
  tabLabel,
  type JobFilter,
} from "./resultsView";
import type { JobStatus, RunCounts, RunStatus, TaskState, TaskStatus } from "./runTypes";

const counts = (fields: Partial<RunCounts>): RunCounts => ({ jobs: 0, succeeded: 0, failed: 0, cancelled: 0, pending: 0, ...fields });

describe("run status", () => {
  it.each<{ status: RunStatus; stopping: boolean; word: string; tone: string }>([
    { status: "running", stopping: false, word: "Running", tone: "info" },
    { status: "running", stopping: true, word: "Stopping — finishing what is under way", tone: "warning" },
    { status: "completed", stopping: false, word: "Finished", tone: "success" },
    { status: "completed-with-errors", stopping: false, word: "Finished with errors", tone: "warning" },
    { status: "failed", stopping: false, word: "Failed", tone: "danger" },
    { status: "cancelled", stopping: false, word: "Stopped", tone: "warning" },
  ])("$status (stopping: $stopping) reads $word", ({ status, stopping, word, tone }) => {
    expect(runStatusView({ status, stopping })).toEqual({ word, tone });
  });

  it.each([
    { given: counts({ jobs: 4, succeeded: 2, failed: 1, pending: 1 }), line: "2 done · 1 failed", progress: "3 of 4 files", percent: 75 },
    { given: counts({ jobs: 4, succeeded: 1, cancelled: 3 }), line: "1 done · 0 failed · 3 stopped", progress: "1 of 4 files", percent: 25 },
    { given: counts({}), line: "0 done · 0 failed", progress: "0 of 0 files", percent: 0 },
  ])("counts $line, progress $progress", ({ given, line, progress, percent }) => {
    expect(countsLine(given)).toBe(line);
    expect(filesProgress(given)).toEqual({ label: progress, percent });
  });

  it.each([
    { label: "Files", count: 0, text: "Files" },
    { label: "Log", count: 12, text: "Log (12)" },
  ])("tab $label with $count", ({ label, count, text }) => {
    expect(tabLabel(label, count)).toBe(text);
  });

  it.each([
    { count: 1, text: "1 input was skipped" },
    { count: 3, text: "3 inputs were skipped" },
  ])("$count skipped inputs", ({ count, text }) => {
    expect(skippedInputsTitle(count)).toBe(text);
  });
});

describe("filters and pages", () => {
  const statuses: JobStatus[] = ["pending", "running", "succeeded", "failed", "cancelled", "succeeded"];
  const jobs = statuses.map((status, i) => testJob(i + 1, `/v/${i + 1}.mkv`, status, [testTask("in", "succeeded")]));

  it.each<{ filter: JobFilter; numbers: number[] }>([
    { filter: "all", numbers: [1, 2, 3, 4, 5, 6] },
    { filter: "active", numbers: [1, 2] },
    { filter: "failed", numbers: [4] },
    { filter: "done", numbers: [3, 6] },
  ])("$filter shows files $numbers", ({ filter, numbers }) => {
    expect(jobsInFilter(jobs, filter).map((job) => job.number)).toEqual(numbers);
  });

  it.each([
    { shown: 200, total: 450, label: "Show 200 more of 250" },
    { shown: 400, total: 450, label: "Show 50 more of 50" },
    { shown: 450, total: 450, label: null },
    { shown: 12, total: 12, label: null },
    { shown: 200, total: 201, label: "Show 1 more of 1" },
  ])("$shown of $total: $label", ({ shown, total, label }) => {
    expect(moreLabel(shown, total)).toBe(label);
  });
});

describe("a file's row", () => {
  /** A status, or "stopped" (cancelled while under way) or "not needed" (skipped with nothing to do). */
  type Sketch = TaskStatus | "stopped" | "not needed";
  const task = (id: string, sketch: Sketch) =>
    sketch === "stopped"
      ? testTask(id, "cancelled", { startedAt: 1, skippedBecause: "Stopped." })
      : sketch === "not needed"
        ? testTask(id, "skipped", { notNeeded: true })
        : testTask(id, sketch);
  const job = (statuses: Record<string, Sketch>) =>
    testJob(
      1,
      "/v/a.mkv",
      "running",
      Object.entries(statuses).map(([id, sketch]) => task(id, sketch)),
    );
  const current = (statuses: Record<string, Sketch>) => currentStep(jobSteps(job(statuses), LECTURE_WORKFLOW.nodes))?.node.id;

  it.each<{ name: string; statuses: Record<string, Sketch>; at: string }>([
    { name: "the running step", statuses: { in: "succeeded", info: "failed", tr: "running", ex: "pending" }, at: "tr" },
    { name: "else the failed one", statuses: { in: "succeeded", info: "failed", tr: "succeeded", ex: "pending" }, at: "info" },
    { name: "else the one under way when the run stopped", statuses: { in: "succeeded", info: "succeeded", tr: "stopped", ex: "cancelled" }, at: "tr" },
    { name: "else the first that a stop kept from starting", statuses: { in: "succeeded", info: "cancelled", tr: "cancelled", ex: "cancelled" }, at: "info" },
    { name: "else the first waiting", statuses: { in: "succeeded", info: "skipped", tr: "pending", ex: "pending" }, at: "tr" },
    { name: "else the last", statuses: { in: "succeeded", info: "succeeded", tr: "not needed", ex: "skipped" }, at: "ex" },
    { name: "of the steps the file has", statuses: { in: "succeeded", tr: "succeeded" }, at: "tr" },
  ])("is at $name", ({ statuses, at }) => {
    expect(current(statuses)).toBe(at);
  });

  it.each<{ name: string; statuses: Record<string, Sketch>; line: string }>([
    { name: "waiting and running steps are not counted", statuses: { in: "succeeded", info: "not needed", tr: "running", ex: "pending" }, line: "2/4 steps" },
    { name: "nor failed, stopped or skipped ones", statuses: { in: "succeeded", info: "failed", tr: "stopped", ex: "skipped" }, line: "1/4 steps" },
    { name: "a stop counts only the steps that finished", statuses: { in: "succeeded", info: "succeeded", tr: "stopped", ex: "cancelled" }, line: "2/4 steps" },
    { name: "every step finished", statuses: { in: "succeeded", info: "succeeded", tr: "succeeded", ex: "not needed" }, line: "4/4 steps" },
  ])("counts finished steps: $name", ({ statuses, line }) => {
    expect(stepsLine(job(statuses))).toBe(line);
  });

  it.each([
    { summary: "2 subtitles", cached: false, line: "2 subtitles" },
    { summary: "2 subtitles", cached: true, line: "2 subtitles · reused from the earlier run" },
    { summary: null, cached: true, line: "reused from the earlier run" },
    { summary: null, cached: false, line: null },
  ])("a succeeded step with summary $summary, reused: $cached", ({ summary, cached, line }) => {
    expect(succeededLine({ summary, cached })).toBe(line);
  });
});

describe("sameJob", () => {
  const base = () =>
    testJob(1, "/v/a.mkv", "running", [testTask("in", "succeeded"), testTask("tr", "running", { progress: 0.4, message: "Transcribing" })]);
  const withTask = (fields: Partial<TaskState>) => {
    const job = base();
    job.tasks.tr = { ...job.tasks.tr, ...fields };
    return job;
  };

  it.each([
    { name: "a fresh copy with the same contents", other: base(), same: true },
    { name: "another file status", other: { ...base(), status: "failed" as const }, same: false },
    { name: "another label", other: { ...base(), label: "b.mkv" }, same: false },
    { name: "a step's progress", other: withTask({ progress: 0.5 }), same: false },
    { name: "a step's message", other: withTask({ message: "Writing" }), same: false },
    { name: "a step's summary", other: withTask({ summary: "Done" }), same: false },
    { name: "a step's error", other: withTask({ error: "Broke" }), same: false },
    { name: "a step reused", other: withTask({ cached: true }), same: false },
    { name: "a step more", other: { ...base(), tasks: { ...base().tasks, ex: testTask("ex", "pending") } }, same: false },
    { name: "a step swapped for another", other: { ...base(), tasks: { in: base().tasks.in, ex: testTask("ex", "pending") } }, same: false },
  ])("$name: $same", ({ other, same }) => {
    expect(sameJob(base(), other)).toBe(same);
  });
});

describe("log lines", () => {
  const labels = new Map([["in|/v/a.mkv", "a.mkv"]]);
  it.each([
    { entry: { time: new Date(2026, 0, 2, 7, 5, 9).getTime(), level: "info" as const, message: "2 files to process." }, label: null, time: "07:05:09" },
    {
      entry: { time: new Date(2026, 0, 2, 23, 59, 0).getTime(), level: "error" as const, message: "Transcribe failed: x", jobKey: "in|/v/a.mkv" },
      label: "a.mkv",
      time: "23:59:00",
    },
  ])("$entry.message at $time local time, labelled $label", ({ entry, label, time }) => {
    expect(logLine(entry, labels)).toEqual({ time, label, message: entry.message });
  });
});
