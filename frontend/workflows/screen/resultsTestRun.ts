// Test tools for the run results: finished runs written out by hand (snapshot, definition and
// kept values), and a run source that always shows one snapshot.
import type { StepOutputs } from "../model/actionTypes";
import type { RunResultsSource } from "./RunResultsPanel";
import type { JobState, JobStatus, RunSnapshot, TaskState, TaskStatus } from "../run/runTypes";
import type { WorkflowDefinition } from "../model/types";

export function testTask(nodeId: string, status: TaskStatus, fields: Partial<TaskState> = {}): TaskState {
  return {
    nodeId,
    status,
    progress: status === "succeeded" ? 1 : null,
    cached: false,
    startedAt: null,
    finishedAt: null,
    message: null,
    summary: null,
    error: null,
    skippedBecause: null,
    notNeeded: false,
    ...fields,
  };
}

export function testJob(number: number, path: string, status: JobStatus, tasks: TaskState[]): JobState {
  return {
    key: `in|${path.toLowerCase()}`,
    number,
    label: path.split("/").pop() as string,
    sourcePath: path,
    sourceNodeId: "in",
    status,
    tasks: Object.fromEntries(tasks.map((task) => [task.nodeId, task])),
  };
}

export function testSnapshot(jobs: JobState[], fields: Partial<RunSnapshot> = {}): RunSnapshot {
  const count = (status: JobStatus) => jobs.filter((job) => job.status === status).length;
  return {
    runId: "run-1",
    workflowId: "wf-lecture",
    workflowName: "Lecture subtitles",
    status: "completed-with-errors",
    startedAt: Date.UTC(2026, 2, 1, 9, 30, 0),
    finishedAt: Date.UTC(2026, 2, 1, 9, 31, 35),
    stopping: false,
    error: null,
    jobs,
    logs: [],
    outputs: [],
    skippedInputs: [],
    counts: {
      jobs: jobs.length,
      succeeded: count("succeeded"),
      failed: count("failed"),
      cancelled: count("cancelled"),
      pending: count("pending") + count("running"),
    },
    ...fields,
  };
}

/** Input → Inspect media, and input → Transcribe (labelled) → Export. */
export const LECTURE_WORKFLOW: WorkflowDefinition = {
  schemaVersion: 1,
  id: "wf-lecture",
  name: "Lecture subtitles",
  createdAt: "2026-01-01T00:00:00.000Z",
  updatedAt: "2026-01-01T00:00:00.000Z",
  nodes: [
    { id: "in", type: "input.media", version: 1, position: { x: 0, y: 0 }, config: {} },
    { id: "info", type: "media.inspect", version: 1, position: { x: 0, y: 0 }, config: {} },
    { id: "tr", type: "transcribe", version: 1, position: { x: 0, y: 0 }, label: "Speech to text", config: {} },
    { id: "ex", type: "export", version: 1, position: { x: 0, y: 0 }, config: {} },
  ],
  connections: [
    { id: "c1", source: "in", sourcePort: "media", target: "info", targetPort: "media" },
    { id: "c2", source: "in", sourcePort: "media", target: "tr", targetPort: "media" },
    { id: "c3", source: "tr", sourcePort: "subtitles", target: "ex", targetPort: "file" },
  ],
  execution: { onFileError: "continue" },
};

const TALK = "/videos/talk.mkv";
const INTERVIEW = "/videos/interview, part 2.mkv";

/**
 * Two files: talk.mkv finished (inspected, its transcript reused, its export left as it was);
 * "interview, part 2.mkv" failed to be inspected but was transcribed and saved.
 */
export function lectureRun(): { snapshot: RunSnapshot; values: Map<string, StepOutputs> } {
  const talk = testJob(1, TALK, "succeeded", [
    testTask("in", "succeeded"),
    testTask("info", "succeeded", { summary: "2 audio tracks, 2 subtitle tracks" }),
    testTask("tr", "succeeded", { summary: "2 subtitles", cached: true }),
    testTask("ex", "succeeded", { summary: "Left as it was" }),
  ]);
  const interview = testJob(2, INTERVIEW, "failed", [
    testTask("in", "succeeded"),
    testTask("info", "failed", { error: "ffprobe could not read the file" }),
    testTask("tr", "succeeded", { summary: "3 subtitles" }),
    testTask("ex", "succeeded", { summary: "Saved" }),
  ]);
  const values = new Map<string, StepOutputs>([
    [`${talk.key}|in`, { media: { type: "media-file", path: TALK, name: "talk.mkv" } }],
    [
      `${talk.key}|info`,
      {
        info: {
          type: "media-info",
          path: TALK,
          name: "talk.mkv",
          durationSeconds: 754.6,
          container: "matroska,webm",
          videoStreams: 1,
          audioTracks: [
            { language: "eng", title: "Main", codec: "aac", channels: 2, default: true },
            { language: "deu", title: null, codec: "ac3", channels: 6, default: false },
          ],
          subtitleTracks: [
            { index: 3, codec: "subrip", language: "eng", title: "SDH", is_embedded: true },
            { index: 0, codec: "srt", language: "nl", title: null, is_embedded: false },
          ],
        },
      },
    ],
    [
      `${talk.key}|tr`,
      {
        subtitles: {
          type: "subtitles",
          blocks: [
            { id: "1", index: 1, startTime: 1.5, endTime: 3, text: "Hello" },
            { id: "2", index: 2, startTime: 4, endTime: 6, text: "World" },
          ],
          language: "en",
          origin: "transcription",
          sourcePath: TALK,
        },
      },
    ],
    [`${talk.key}|ex`, { saved: { type: "output-file", path: "/videos/talk.srt", kind: "subtitles", skipped: true, replaced: false } }],
    [`${interview.key}|in`, { media: { type: "media-file", path: INTERVIEW, name: "interview, part 2.mkv" } }],
    [
      `${interview.key}|tr`,
      {
        subtitles: {
          type: "subtitles",
          blocks: [1, 2, 3].map((n) => ({ id: `${n}`, index: n, startTime: n, endTime: n + 1, text: `Line ${n}` })),
          language: "und",
          origin: "translation",
          translatedFrom: "de",
          sourcePath: INTERVIEW,
        },
      },
    ],
    [
      `${interview.key}|ex`,
      { saved: { type: "output-file", path: "/videos/interview, part 2.srt", kind: "subtitles", skipped: false, replaced: false } },
    ],
  ]);
  const snapshot = testSnapshot([talk, interview], {
    outputs: [
      { jobKey: talk.key, nodeId: "ex", path: "/videos/talk.srt", kind: "subtitles", skipped: true },
      { jobKey: interview.key, nodeId: "ex", path: "/videos/interview, part 2.srt", kind: "subtitles", skipped: false },
    ],
  });
  return { snapshot, values };
}

/** A run source that shows one snapshot and records what the panel asks of it. */
export class FixedRun implements RunResultsSource {
  cancelled = 0;
  constructor(
    public snapshot: RunSnapshot | null,
    public definition: WorkflowDefinition | null = LECTURE_WORKFLOW,
    public values = new Map<string, StepOutputs>(),
  ) {}
  subscribe(): () => void {
    return () => undefined;
  }
  getSnapshot(): RunSnapshot | null {
    return this.snapshot;
  }
  getRunDefinition(): WorkflowDefinition | null {
    return this.definition;
  }
  valueOf(jobKey: string, nodeId: string): StepOutputs | undefined {
    return this.values.get(`${jobKey}|${nodeId}`);
  }
  cancel(): void {
    this.cancelled++;
  }
  canRetry(): boolean {
    return false;
  }
  belongsTo(): boolean {
    return false;
  }
}
