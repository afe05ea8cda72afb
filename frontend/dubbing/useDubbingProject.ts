// The project screen's copy of one dubbing project: loaded from the store, following the copy a
// run publishes, edited through `updateProject` (saved at once, or handed to the run during one),
// and the states of its lines under a generation context kept for its samples and options.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { failureText } from "../shell/bridge/bridge";
import type { DubbingHost } from "./dubbingHost";
import { generationContext, lineStates, type GenerationContext, type LineState } from "./generation";
import type { DubbingProject } from "./project";
import { loadDubbingProject, saveDubbingProject } from "./projectStore";
import { dubbingJobs, PROJECT_GONE_MESSAGE } from "./run/dubbingJobs";
import type { ProjectEdit } from "./run/runContext";
import type { DubbingRun } from "./run/runState";
import type { TtsOptions } from "./runOptions";

export interface DubbingProjectState {
  project: DubbingProject | null;
  loadError: string | null;
  saveError: string | null;
  run: DubbingRun | null;
  running: boolean;
  states: ReadonlyMap<string, LineState> | null;
  /** Settles once the edit is saved (or handed to the run); never fails. */
  updateProject: (edit: ProjectEdit) => Promise<void>;
}

/** What the line states depend on besides the lines: the voice samples and the speech options. */
export function contextKey(project: DubbingProject, tts: TtsOptions): string {
  const samples = project.references.map((reference) => `${reference.id}=${reference.filePath}`).join("|");
  return JSON.stringify([project.id, samples, tts.engine, tts.engineVersion, tts.settings]);
}

export function useDubbingProject(projectId: string, tts: TtsOptions | null, host: Pick<DubbingHost, "fileInfo">, speaking: ReadonlySet<string>): DubbingProjectState {
  const [project, setProject] = useState<DubbingProject | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [kept, setKept] = useState<{ key: string; context: GenerationContext } | null>(null);
  const projectRef = useRef<DubbingProject | null>(null);
  const idRef = useRef(projectId);
  idRef.current = projectId;
  const run = useSyncExternalStore(dubbingJobs.subscribe, () => dubbingJobs.getRun(projectId));
  const running = useSyncExternalStore(dubbingJobs.subscribe, () => dubbingJobs.isRunning(projectId));

  const setCopy = useCallback((next: DubbingProject | null) => {
    projectRef.current = next;
    setProject(next);
  }, []);

  useEffect(() => {
    setCopy(null);
    setLoadError(null);
    setSaveError(null);
    loadDubbingProject(projectId).then(
      (loaded) => {
        if (idRef.current !== projectId) return;
        if (!loaded) setLoadError(PROJECT_GONE_MESSAGE);
        // A run may have published its copy while the file was read.
        else if (!projectRef.current) setCopy(loaded);
      },
      (error) => {
        if (idRef.current === projectId) setLoadError(failureText(error));
      },
    );
  }, [projectId, setCopy]);

  const runCopy = run?.project ?? null;
  useEffect(() => {
    if (!runCopy || runCopy.id !== projectId) return;
    const local = projectRef.current;
    if (!local || running || runCopy.updatedAt > local.updatedAt) setCopy(runCopy);
  }, [runCopy, running, projectId, setCopy]);

  const updateProject = useCallback(async (edit: ProjectEdit): Promise<void> => {
    const local = projectRef.current;
    if (!local) return;
    if (dubbingJobs.applyEdit(local.id, edit)) return;
    const next = edit(local);
    if (next === local) return;
    setCopy(next);
    setSaveError(null);
    try {
      await saveDubbingProject(next);
    } catch (error) {
      if (idRef.current === next.id) setSaveError(failureText(error));
    }
  }, [setCopy]);

  const key = project && tts ? contextKey(project, tts) : null;
  const hasProject = project !== null;
  useEffect(() => {
    const current = projectRef.current;
    if (!key || !current || !tts) return;
    let live = true;
    generationContext(current, tts, host).then(
      (context) => {
        if (live && idRef.current === current.id) setKept({ key, context });
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
    // The context follows the samples and options (the key) and the first load, not every edit.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, hasProject, projectId]);

  const states = useMemo(
    () => (project && kept && key !== null && kept.key === key ? lineStates(project, kept.context, speaking) : null),
    [project, kept, key, speaking],
  );

  return { project, loadError, saveError, run, running, states, updateProject };
}
