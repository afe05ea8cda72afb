// The page's side of the quit handshake. The program holds a close request back and sends
// "quit-requested"; the page acknowledges at once, then confirms when no task runs, or when
// the user chooses to quit anyway; "Keep working" withdraws the request.
import { failureText } from "../bridge/bridge";
import { commands } from "../commands";
import { createStore } from "../store";
import type { TaskEntry, TaskRegistry } from "../taskRegistry";

export interface QuitState {
  requested: boolean;
  quitting: boolean;
}

export interface QuitCalls {
  acknowledge: () => Promise<unknown>;
  confirm: () => Promise<unknown>;
}

const BACK_END_CALLS: QuitCalls = {
  acknowledge: () => commands.acknowledge_quit(),
  confirm: () => commands.confirm_quit(),
};

const IDLE: QuitState = { requested: false, quitting: false };

export class QuitFlow {
  private readonly store = createStore<QuitState>(IDLE);
  private confirming = false;

  constructor(
    private readonly registry: TaskRegistry,
    private readonly calls: QuitCalls = BACK_END_CALLS,
  ) {}

  getState = (): QuitState => this.store.getSnapshot();

  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  private get state(): QuitState {
    return this.store.getSnapshot();
  }

  /** Follows the task registry, so the quit goes ahead when the last task ends; answers the unsubscribe. */
  watchTasks(): () => void {
    return this.registry.subscribe(() => this.confirmIfIdle());
  }

  /** The program asked to close the window. */
  onQuitRequested = async (): Promise<void> => {
    try {
      await this.calls.acknowledge();
    } catch (error) {
      console.error("[QuitGuard] Failed to acknowledge quit:", failureText(error));
    }
    this.setState({ ...this.state, requested: true });
    this.confirmIfIdle();
  };

  /** "Keep working", Escape or the backdrop: the request is withdrawn. */
  keepWorking = (): void => {
    this.setState({ ...this.state, requested: false });
  };

  /** "Quit anyway": stops every listed task, waits for all of them, then confirms. */
  quitAnyway = async (): Promise<void> => {
    if (this.state.quitting) return;
    this.setState({ ...this.state, quitting: true });
    const tasks = [...this.registry.getTasks().values()];
    await Promise.all(tasks.map((task) => this.cancelTask(task)));
    await this.confirm();
  };

  private async cancelTask(task: TaskEntry): Promise<void> {
    if (!task.onCancel) return;
    try {
      const found = await task.onCancel();
      if (found === false) console.warn(`[QuitGuard] Cancel found nothing to stop for "${task.label}" — its backend process may be orphaned.`);
    } catch (error) {
      console.error(`[QuitGuard] Failed to cancel "${task.label}":`, failureText(error));
    }
  }

  private confirmIfIdle(): void {
    const { requested, quitting } = this.state;
    if (requested && !quitting && !this.confirming && this.registry.getTasks().size === 0) void this.confirm();
  }

  private async confirm(): Promise<void> {
    this.confirming = true;
    try {
      await this.calls.confirm();
    } catch (error) {
      console.error("[QuitGuard] Failed to confirm quit:", failureText(error));
    } finally {
      this.confirming = false;
    }
    // Confirmed, the window is closing and a later close passes without asking the page;
    // failed, the window stays and the next close starts over. Either way nothing is pending.
    this.setState(IDLE);
  }

  private setState(next: QuitState): void {
    if (next.requested === this.state.requested && next.quitting === this.state.quitting) return;
    this.store.set(next);
  }
}
