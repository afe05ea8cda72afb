// A scripted dubbing host for the run's tests: projects and files in memory, every operation
// recorded by name, each one replaceable by a test.
import { projectFiles, type DubbingProject } from "../project";
import type { DubbingCue } from "../projectStore";
import type { DubbingHost } from "../dubbingHost";

export const PROJECT_DIR = "/data/dub-1";
export const FILES = projectFiles(PROJECT_DIR);

export const cue = (number: number, startTime: number, endTime: number, text: string): DubbingCue => ({ number, startTime, endTime, text, settings: "", restylable: true });

/** A promise with its settle functions, for holding an operation until the test lets it go. */
export function gate<T>(): { promise: Promise<T>; open: (value: T) => void; fail: (error: unknown) => void } {
  let open: (value: T) => void = () => undefined;
  let fail: (error: unknown) => void = () => undefined;
  const promise = new Promise<T>((resolve, reject) => {
    open = resolve;
    fail = reject;
  });
  return { promise, open, fail };
}

export class FakeDubbingHost implements DubbingHost {
  readonly calls: string[] = [];
  readonly projects = new Map<string, DubbingProject>();
  readonly saved: DubbingProject[] = [];
  readonly files = new Map<string, { sizeBytes: number; modifiedMs: number }>();
  readonly generated: { requestId?: string | null; text: string }[] = [];
  cues: DubbingCue[] = [cue(1, 1, 4, "Hello there."), cue(2, 5, 8, "How are you?")];
  time = 1_000;
  private ids = 0;
  private stamp = 0;

  constructor(project?: DubbingProject) {
    if (project) this.projects.set(project.id, project);
  }

  /** Replaces one operation; the recording of its name stays. */
  override<K extends keyof DubbingHost>(name: K, implementation: DubbingHost[K]): this {
    (this.scripted as Record<string, unknown>)[name] = implementation;
    return this;
  }

  private readonly scripted: Partial<DubbingHost> = {};

  touch(path: string): void {
    this.files.set(path, { sizeBytes: 10, modifiedMs: ++this.stamp });
  }

  private record<K extends keyof DubbingHost>(name: K, own: DubbingHost[K]): DubbingHost[K] {
    this.calls.push(name);
    return (this.scripted[name] ?? own) as DubbingHost[K];
  }

  now = () => this.time;
  newRequestId = () => `ui-test-${++this.ids}`;

  loadProject = (id: string) => this.record("loadProject", async (projectId: string) => this.projects.get(projectId) ?? null)(id);
  saveProject = (project: DubbingProject) =>
    this.record("saveProject", async (next: DubbingProject) => {
      this.saved.push(next);
      this.projects.set(next.id, next);
    })(project);
  projectDir = (id: string) => this.record("projectDir", async () => PROJECT_DIR)(id);
  fileInfo = (path: string) => this.record("fileInfo", async (p: string) => this.files.get(p) ?? null)(path);

  prepareMedia: DubbingHost["prepareMedia"] = (request, signal) =>
    this.record("prepareMedia", async () => {
      this.touch(FILES.separationInput);
      return { durationSec: 60, channelLayout: "stereo" as const };
    })(request, signal);

  provideDialogue: DubbingHost["provideDialogue"] = (project, signal, progress) => this.record("provideDialogue", async () => this.cues)(project, signal, progress);

  separate: DubbingHost["separate"] = (request, signal, progress) =>
    this.record("separate", async (r) => {
      this.touch(r.outDialogue);
      this.touch(r.outBackground);
      return { out_dialogue: r.outDialogue, out_background: r.outBackground, duration_s: 60, sample_rate: 44100, sha256_dialogue: "d", sha256_background: "b" };
    })(request, signal, progress);

  /** One speaker says everything. */
  diarize: DubbingHost["diarize"] = (path, signal, progress) =>
    this.record("diarize", async () => [{ startSec: 0, endSec: 60, speaker: "SPEAKER_00" }])(path, signal, progress);

  measureWindows: DubbingHost["measureWindows"] = (request, signal) =>
    this.record("measureWindows", async (r) => r.windows.map((w) => ({ id: w.id, speechDb: -20, backgroundDb: -60, activeFraction: 0.9 })))(request, signal);

  cutClips: DubbingHost["cutClips"] = (request, signal) =>
    this.record("cutClips", async (r) =>
      r.clips.map((clip) => {
        this.touch(clip.outPath);
        return { id: clip.id, durationSec: 3 };
      }),
    )(request, signal);

  translate: DubbingHost["translate"] = (project, ids, signal, progress) =>
    this.record("translate", async (p, wanted) => ({
      segments: p.segments.map((line) => (wanted.includes(line.id) ? { ...line, translatedText: `[de] ${line.sourceText}` } : line)),
      failure: null,
    }))(project, ids, signal, progress);

  /** What the engine does for a line: writes the take and answers its facts. */
  speak: DubbingHost["generateLine"] = async (request) => {
    this.generated.push({ requestId: request.requestId, text: request.text });
    this.touch(request.outWav);
    return { out_wav: request.outWav, duration_s: 1.5, sample_rate: 24000, sha256: `sha-${request.outWav}` };
  };

  generateLine: DubbingHost["generateLine"] = (request, signal, progress) => this.record("generateLine", this.speak)(request, signal, progress);

  unloadWorker = () => this.record("unloadWorker", async () => undefined)();

  mix: DubbingHost["mix"] = (request, signal, progress) => this.record("mix", async (r) => this.touch(r.outPath))(request, signal, progress);

  embed: DubbingHost["embed"] = (request, signal, progress) => this.record("embed", async () => "/videos/film.dubbed.mkv")(request, signal, progress);
}
