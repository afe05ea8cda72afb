// How the workspace starts a job of each kind: the job's label, its work and its cancel
// action, made from the project when the user asks. The jobs' own work registers here; the
// workspace offers the button of a kind only once its job is registered.
import type { CancelAction } from "../../shell/taskRegistry";
import type { JobWork, SermonJobKind } from "./sermonJobs";
import type { SermonProject } from "./sermonRecords";

export interface SermonJobSpec {
  label: string;
  work: JobWork;
  onCancel?: CancelAction;
}

export interface JobStartOptions {
  /** The translation's target language chosen in the workspace. */
  targetLanguage: string;
}

export type SermonJobStarter = (project: SermonProject, options: JobStartOptions) => SermonJobSpec;

const starters = new Map<SermonJobKind, SermonJobStarter>();

/** Makes the kind's job available; answers the function that takes it away again. */
export function registerSermonJob(kind: SermonJobKind, starter: SermonJobStarter): () => void {
  starters.set(kind, starter);
  return () => {
    if (starters.get(kind) === starter) starters.delete(kind);
  };
}

export const sermonJobStarter = (kind: SermonJobKind): SermonJobStarter | undefined => starters.get(kind);
