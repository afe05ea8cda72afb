// Installs newer versions of outdated tools in the background while the user has switched
// automatic updates on and nothing else runs: one tool at a time, small downloads only, a
// failed attempt retried no sooner than 30 minutes later.
import { getClock } from "../shell/clock";
import { isAutoUpdateEnabled, setAutoUpdateEnabled } from "../shell/settings/generalSettings";
import { taskRegistry, type TaskRegistry } from "../shell/taskRegistry";
import { SpeechEngineCatalogue, findToolEntry, isDependencyId, type DependencyId } from "./catalogues";
import { dependencyStore, isRunningStatus, outdatedDependencies, type DependencyMap, type DependencyStore, type ProgressEntry } from "./store";

export const AUTO_UPDATE_RETRY_MS = 30 * 60 * 1000;
export const AUTO_UPDATE_MAX_BYTES = 200 * 1024 * 1024;
export const FIRST_CHECK_DELAY_MS = 20 * 1000;
export const CHECK_INTERVAL_MS = 6 * 60 * 60 * 1000;
export const EVALUATE_INTERVAL_MS = 10 * 60 * 1000;

export interface AutoUpdateChoice {
  name: DependencyId;
  update: string;
  variant: string | null;
}

export interface AutoUpdateInput {
  enabled: boolean;
  idle: boolean;
  dependencies: DependencyMap;
  progress: ReadonlyMap<string, ProgressEntry>;
  /** Attempt key "{id}@{update}" to the time of the last attempt; Infinity once it need not be tried again. */
  attempts: ReadonlyMap<string, number>;
  now: number;
}

export function attemptKey(id: string, update: string): string {
  return `${id}@${update}`;
}

function downloadBytes(id: DependencyId): number {
  const engine = SpeechEngineCatalogue.find((entry) => entry.dependency === id);
  return Math.max(engine?.installBytes ?? 0, findToolEntry(id)?.downloadBytes ?? 0);
}

/** The next background update, or null. */
export function pickAutoUpdate(input: AutoUpdateInput): AutoUpdateChoice | null {
  const { enabled, idle, dependencies, progress, attempts, now } = input;
  if (!enabled || !idle) return null;
  for (const [key, entry] of progress) {
    if (isDependencyId(key) && isRunningStatus(entry.status)) return null;
  }
  for (const id of outdatedDependencies(dependencies)) {
    const info = dependencies[id];
    if (!info?.update) continue;
    if (id === "whisper" && !info.variant) continue;
    if (downloadBytes(id) >= AUTO_UPDATE_MAX_BYTES) continue;
    const last = attempts.get(attemptKey(id, info.update));
    if (last === undefined || last <= now - AUTO_UPDATE_RETRY_MS) return { name: id, update: info.update, variant: info.variant };
  }
  return null;
}

export class DependencyAutoUpdater {
  private started = false;
  private evaluating = false;
  private readonly attempts = new Map<string, number>();

  constructor(
    private readonly store: DependencyStore = dependencyStore,
    private readonly tasks: TaskRegistry = taskRegistry,
  ) {}

  isEnabled = (): boolean => isAutoUpdateEnabled();

  setEnabled = (on: boolean): void => {
    setAutoUpdateEnabled(on);
    void this.evaluate();
  };

  /** Once: evaluates on every change, checks for updates after 20 s and every 6 h, evaluates every 10 min. */
  start = (): void => {
    if (this.started) return;
    this.started = true;
    const evaluate = () => void this.evaluate();
    this.store.subscribe(evaluate);
    this.tasks.subscribe(evaluate);
    void this.repeat(FIRST_CHECK_DELAY_MS, CHECK_INTERVAL_MS, () => this.store.checkForUpdates(false));
    void this.repeat(EVALUATE_INTERVAL_MS, EVALUATE_INTERVAL_MS, () => this.evaluate());
  };

  evaluate = async (): Promise<void> => {
    if (this.evaluating) return;
    this.evaluating = true;
    try {
      for (;;) {
        const choice = pickAutoUpdate({
          enabled: this.isEnabled(),
          idle: this.tasks.getTasks().size === 0,
          dependencies: this.store.getDependencies(),
          progress: this.store.getProgress(),
          attempts: this.attempts,
          now: getClock().now(),
        });
        if (!choice) break;
        const key = attemptKey(choice.name, choice.update);
        this.attempts.set(key, getClock().now());
        const options = choice.variant !== null ? { variant: choice.variant, background: true } : { background: true };
        await this.store.install(choice.name, options);
        if (this.store.getProgress().get(choice.name)?.status !== "error") this.attempts.set(key, Infinity);
      }
    } finally {
      this.evaluating = false;
    }
  };

  private async repeat(firstDelay: number, interval: number, work: () => Promise<void>): Promise<void> {
    let delay = firstDelay;
    for (;;) {
      await getClock().sleep(delay);
      try {
        await work();
      } catch (error) {
        console.error("[Dependencies] Background step failed:", error);
      }
      delay = interval;
    }
  }
}

/** The page's one updater; the root starts it. */
export const dependencyAutoUpdater = new DependencyAutoUpdater();
