// AI Clean Up of one opened subtitle file: the goals, the context hint and the batch settings
// of the next run, its progress, and the run itself through the tool's run controller. A run
// the user stops keeps the batches that were finished; the rest of the file stays as it was.
import { languageFromFileName, languageName } from "../../shell/languages";
import { showError, showMessage } from "../../shell/kit";
import { createStore, type ReadableStore } from "../../shell/store";
import { taskNames } from "../../shell/taskNames";
import { taskRegistry, type TaskRegistry } from "../../shell/taskRegistry";
import type { SubtitleBlock } from "../subtitleBlock";
import type { RunController } from "../../shell/runController";
import { aiCleanupSubtitles, applyAiResults, type AiProgress } from "./aiBatchRunner";
import type { BatchChoice } from "./BatchSettings";
import { CLEANUP_GOALS, type CleanupGoal } from "./prompts";
import { getDeepSeekKey } from "./provider";
import { asSentence, joinSentences, NO_PROVIDER_TEXT, NO_PROVIDER_TITLE, numbersPhrase, providerStopText, reasonSentence, subtitlesWere, type Gaps } from "./aiMessages";
import { FatalProviderError } from "./chatClient";

export const AI_CLEANUP_FAILED_TITLE = "AI clean up failed";

export interface AiCleanupGoalInfo {
  goal: CleanupGoal;
  label: string;
  icon: string;
  description: string;
}

/** The goals in the order they are shown and described. */
export const AI_CLEANUP_GOALS: readonly AiCleanupGoalInfo[] = [
  { goal: "fix", label: "Fix errors", icon: "spellcheck", description: "grammar, spelling, punctuation, misheard words and names" },
  { goal: "flow", label: "Improve flow", icon: "text_fields", description: "rewrite awkward sentences so they read naturally" },
  { goal: "tighten", label: "Tighten", icon: "compress", description: "condense wordy or repetitive lines" },
];

export interface AiCleanupResult {
  blocks: SubtitleBlock[];
  /** Subtitles the AI could not do; they keep their text. */
  failed: number;
  /** Which subtitles failed and why. */
  gaps?: Gaps;
  /** After a stop: how many subtitles were cleaned before it. */
  stoppedAt?: number;
  /** The run was stopped by the provider (key refused, account empty): why, and where to mend it. */
  stopReason?: string;
}

export interface AiCleanupState {
  goals: CleanupGoal[];
  contextHint: string;
  batch: BatchChoice;
  progress: AiProgress;
}

/** What a run reads of the opened file. */
export interface AiCleanupDocument {
  blocks: readonly SubtitleBlock[] | null;
  path: string | null;
  fileName: string;
}

export const INITIAL_PROGRESS: Readonly<AiProgress> = { current: 0, total: 0, phase: "preparing", batchesCompleted: 0, totalBatches: 0 };

const INITIAL_STATE: AiCleanupState = { goals: ["fix"], contextHint: "", batch: { batchSize: 10, parallelBatches: 3 }, progress: INITIAL_PROGRESS };

const UNDETERMINED = "und";

/** The language code the file's name carries; "und" (automatic) when none or no path. */
export function fileLanguage(path: string | null): string {
  return (path === null ? "" : languageFromFileName(path)) || UNDETERMINED;
}

/** The line under the goal tiles. */
export function goalHint(goals: readonly CleanupGoal[]): string {
  const chosen = AI_CLEANUP_GOALS.filter((info) => goals.includes(info.goal));
  if (chosen.length === 0) return "Pick at least one.";
  return `${chosen.map((info) => info.description).join("; ")}.`;
}

/** The help text of the context hint, naming the file's language when it is known. */
export function contextHintHelp(language: string): string {
  const base = "Helps the AI recognise character names and franchise-specific terminology.";
  return language === UNDETERMINED ? base : `${base} The subtitles are kept in ${languageName(language)}.`;
}

/** Whole percent of current over total, halves rounded up (in whole numbers, free of float error); 0 without a total. */
export function runPercent(current: number, total: number): number {
  if (total <= 0) return 0;
  return Math.floor((200 * current + total) / (2 * total));
}

/** The "Stopped" notice's text; `reason` when the provider stopped the run rather than the user. */
export function stoppedText(stoppedAt: number, total: number, reason?: string): string {
  const { count, verb } = subtitlesWere(stoppedAt);
  const who = reason === undefined ? "you stopped" : "it stopped";
  return joinSentences(`${count} of ${total} ${verb} cleaned before ${who}; the rest are unchanged. Save keeps what was done.`, reason ?? "");
}

/** The failed-subtitles warning: its title and text, naming the subtitles and the reason. */
export function failedNotice(gaps: Gaps): { title: string; text: string } {
  const n = gaps.numbers.length;
  const { count } = subtitlesWere(n);
  const left = n === 1 ? "It was left as it was." : "They were left as they were.";
  return {
    title: `${count} could not be cleaned`,
    text: joinSentences(`${asSentence(numbersPhrase(gaps.numbers))}`, reasonSentence(gaps.reasons), left, "Run again to retry."),
  };
}

function keptText(cleaned: number): string {
  const { count, verb } = subtitlesWere(cleaned);
  return `${count} ${verb} cleaned before it stopped; Save keeps what was done.`;
}

export class AiCleanUp implements ReadableStore<AiCleanupState> {
  private readonly store = createStore<AiCleanupState>(INITIAL_STATE);

  readonly subscribe = this.store.subscribe;
  readonly getSnapshot = this.store.getSnapshot;

  constructor(
    readonly run: RunController<AiCleanupResult>,
    private readonly tasks: TaskRegistry = taskRegistry,
    private readonly report: (title: string, error: unknown) => unknown = showError,
  ) {}

  private update(change: Partial<AiCleanupState>): void {
    this.store.set({ ...this.store.getSnapshot(), ...change });
  }

  /** Adds or removes the goal; the goals stay in their fixed order. */
  toggleGoal(goal: CleanupGoal): void {
    const goals = this.store.getSnapshot().goals;
    const next = goals.includes(goal) ? goals.filter((g) => g !== goal) : [...goals, goal];
    this.update({ goals: CLEANUP_GOALS.filter((g) => next.includes(g)) });
  }

  setContextHint(contextHint: string): void {
    this.update({ contextHint });
  }

  setBatch(batch: BatchChoice): void {
    this.update({ batch });
  }

  canStart(document: AiCleanupDocument): boolean {
    return document.blocks !== null && this.store.getSnapshot().goals.length > 0;
  }

  /** Cleans the document's blocks; settles when the run has ended. */
  async start(document: AiCleanupDocument): Promise<void> {
    const blocks = document.blocks;
    if (blocks === null || !this.canStart(document)) return;
    const generation = this.run.documentGeneration;
    let key: string | null;
    try {
      key = await getDeepSeekKey();
    } catch (error) {
      await this.run.start(() => Promise.reject(error));
      return;
    }
    // Another file was opened while the key was read: this start was for the old one.
    if (generation !== this.run.documentGeneration) return;
    if (key === null) {
      await showMessage(NO_PROVIDER_TITLE, NO_PROVIDER_TEXT, "warning");
      return;
    }
    const { goals, contextHint, batch } = this.store.getSnapshot();
    const language = fileLanguage(document.path);
    const task = taskNames.aiCleanup(document.fileName);
    const apiKey = key;
    let working: SubtitleBlock[] = [...blocks];
    let cleaned = 0;
    this.update({ progress: { ...INITIAL_PROGRESS, total: blocks.length } });
    const clean = async (signal: AbortSignal): Promise<AiCleanupResult> => {
      try {
        return await aiCleanupSubtitles(
          blocks,
          language,
          apiKey,
          { ...batch, goals, contextHint: contextHint.trim() || null },
          (progress) => this.update({ progress }),
          (start, texts) => {
            working = applyAiResults(working, start, texts);
            cleaned += texts.length;
          },
          signal,
        );
      } catch (error) {
        if (!(error instanceof FatalProviderError)) throw error;
        const reason = providerStopText(error.message, error.status);
        if (cleaned === 0) throw new FatalProviderError(reason, error.status, error.code);
        // What was cleaned before the provider stopped the run stays for Save, as after a stop.
        const stoppedAt = cleaned;
        void this.report(AI_CLEANUP_FAILED_TITLE, new Error(providerStopText(error.message, error.status, keptText(stoppedAt))));
        return { blocks: working, failed: 0, stoppedAt, stopReason: reason };
      }
    };
    const work = (signal: AbortSignal) => this.tasks.run(task.key, task.label, () => clean(signal), () => this.run.stop());
    try {
      await this.run.start(work, () => (cleaned > 0 ? { blocks: working, failed: 0, stoppedAt: cleaned } : null));
    } finally {
      this.update({ progress: INITIAL_PROGRESS });
    }
  }

  stop(): void {
    this.run.stop();
  }
}
