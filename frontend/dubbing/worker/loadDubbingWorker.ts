// Loads the dubbing engine's command module on first use; a failed load is tried again next time.
export type DubbingWorker = typeof import("./dubbingWorker");

let loading: Promise<DubbingWorker> | null = null;

export function loadDubbingWorker(): Promise<DubbingWorker> {
  loading ??= import("./dubbingWorker").catch((error: unknown) => {
    loading = null;
    throw error;
  });
  return loading;
}
