// What the step strip shows: the cards in step order with their numbers, titles, summaries and
// links, how many cards go in a row of a given width, and each card's summary of the current
// run (its roll-up).
import type { ActionRegistry } from "../model/actionRegistry";
import type { ActionCategory } from "../model/actionTypes";
import { alsoUses, linked, type StepFeeds } from "../model/editing";
import { formatCount } from "../../shell/kit/format";
import { finishedTask } from "../run/resultsView";
import type { JobState } from "../run/runTypes";
import type { WorkflowIssue, WorkflowNode } from "../model/types";
import { mergeWithDefaults } from "../model/workflowModel";

export const CARD_WIDTH = 160;
/** The room between two cards, where their connector goes. */
export const CARD_GAP = 56;
/** A card and the gap after it. */
export const CARD_PITCH = CARD_WIDTH + CARD_GAP;
/** The strip's side padding, taken off the container's width. */
export const STRIP_PADDING = 48;
/** The strip's width until the container has been measured. */
export const UNMEASURED_WIDTH = 1200;
/** The "+" at the end of the last row. */
export const END_SLOT = 72;

export const NOT_AVAILABLE_SUMMARY = "Not available in this version";
export const UNKNOWN_ACTION_ICON = "help";

/** The width the cards are laid out in. */
export function stripWidth(containerWidth: number | null): number {
  return containerWidth === null ? UNMEASURED_WIDTH : containerWidth - STRIP_PADDING;
}

export function cardsPerRow(width: number): number {
  return Math.max(1, Math.floor((width + CARD_GAP) / CARD_PITCH));
}

/** How many cards fit in a row beside the end slot. */
export function cardsBesideEndSlot(width: number): number {
  return Math.max(1, Math.floor((width - 16 + CARD_GAP) / CARD_PITCH));
}

/**
 * The items cut into rows of `cardsPerRow`; when the last row is too full to leave room for
 * the end slot, its last card starts a row of its own.
 */
export function stripRows<T>(items: readonly T[], width: number): T[][] {
  const perRow = cardsPerRow(width);
  const rows: T[][] = [];
  for (let start = 0; start < items.length; start += perRow) rows.push(items.slice(start, start + perRow));
  const last = rows[rows.length - 1];
  if (last && last.length > cardsBesideEndSlot(width)) rows.push([last.pop() as T]);
  return rows;
}

/** Up to this many rows the strip draws every row; beyond it, only the rows in view and a few more. */
export const ALWAYS_DRAWN_ROWS = 30;
/** Rows drawn beyond the visible ones on either side, so arrow keys and short scrolls find them drawn. */
export const OVERSCAN_ROWS = 2;
/** A row's height until it has been drawn: cards of the least height and the join below them. */
export const ROW_ESTIMATE = 148;

/** The rows to draw, `from` up to (not including) `to`, and the heights of the rows left out before and after. */
export interface RowWindow {
  from: number;
  to: number;
  before: number;
  after: number;
}

/**
 * The rows of the given heights that a view `height` tall, starting `top` below the strip's
 * top, shows, with `OVERSCAN_ROWS` more on either side. Every row while there are few of them
 * or the view is unknown (not laid out).
 */
export function rowWindow(heights: readonly number[], top: number, height: number | null): RowWindow {
  const count = heights.length;
  if (count <= ALWAYS_DRAWN_ROWS || height === null || height <= 0) return { from: 0, to: count, before: 0, after: 0 };
  let offset = 0;
  let first = count;
  let last = count;
  for (let row = 0; row < count; row++) {
    if (first === count && offset + heights[row] > top) first = row;
    if (offset >= top + height) {
      last = row;
      break;
    }
    offset += heights[row];
  }
  const from = Math.max(0, Math.min(first, count - 1) - OVERSCAN_ROWS);
  const to = Math.min(count, Math.max(last, from + 1) + OVERSCAN_ROWS);
  const sum = (start: number, end: number) => heights.slice(start, end).reduce((total, rowHeight) => total + rowHeight, 0);
  return { from, to, before: sum(0, from), after: sum(to, count) };
}

export interface StripCard {
  node: WorkflowNode;
  /** 1-based. */
  number: number;
  known: boolean;
  category: ActionCategory | null;
  icon: string;
  title: string;
  summary: string;
  description: string;
  /** Numbers of the other steps that feed it besides the one before. */
  alsoUses: number[];
  /** The step before feeds it (false for the first). */
  linked: boolean;
  issues: WorkflowIssue[];
}

/** The card's title: its label, else the action's title, else the node's type. */
export function stepTitle(node: WorkflowNode, registry: ActionRegistry): string {
  return node.label || registry.get(node.type)?.title || node.type;
}

export function stripCards(feeds: StepFeeds, registry: ActionRegistry, issuesByNode: ReadonlyMap<string, WorkflowIssue[]>): StripCard[] {
  return feeds.order.map((node, index) => {
    const action = registry.get(node.type);
    return {
      node,
      number: index + 1,
      known: action !== undefined,
      category: action?.category ?? null,
      icon: action?.icon ?? UNKNOWN_ACTION_ICON,
      title: stepTitle(node, registry),
      summary: action ? (action.summarize?.(mergeWithDefaults(action, node.config)) ?? "") : NOT_AVAILABLE_SUMMARY,
      description: action?.description ?? "",
      alsoUses: alsoUses(feeds, node.id),
      linked: linked(feeds, node.id),
      issues: issuesByNode.get(node.id) ?? [],
    };
  });
}

/** "Also uses step 1, 3", or null. */
export function alsoUsesText(numbers: readonly number[]): string | null {
  return numbers.length === 0 ? null : `Also uses step ${numbers.join(", ")}`;
}

/** What a screen reader hears for a card. */
export function cardLabel(card: StripCard): string {
  let label = `Step ${card.number}: ${card.title}`;
  if (card.summary) label += `. ${card.summary}`;
  if (card.issues.length > 0) label += `. Needs attention: ${card.issues.map((issue) => issue.message).join(" ")}`;
  return label;
}

/** The card's tooltip: its issues, one per line, else what the action does. */
export function cardTooltip(card: StripCard): string {
  return card.issues.length > 0 ? card.issues.map((issue) => issue.message).join("\n") : card.description;
}

/** The tooltip of the dashed connector before step `later`. */
export function unlinkedTooltip(later: number): string {
  return `Step ${later} does not use step ${later - 1}; it only comes after it`;
}

export type RollUp =
  | { kind: "running"; finished: number; total: number; running: number }
  | { kind: "failed"; failed: number }
  | { kind: "done" }
  | { kind: "partial"; finished: number; total: number; stopped: number; skipped: number };

/**
 * One step's tasks over every file of the run, summed up; null when there is nothing to show.
 * A step counts for a file only when it finished there (succeeded, or had nothing to do): a
 * step stopped or skipped for a file is not counted as done.
 */
export function rollUp(jobs: readonly JobState[], nodeId: string): RollUp | null {
  let total = 0;
  let running = 0;
  let finished = 0;
  let failed = 0;
  let stopped = 0;
  let skipped = 0;
  for (const job of jobs) {
    const task = job.tasks[nodeId];
    if (!task) continue;
    total++;
    if (task.status === "running") running++;
    else if (finishedTask(task)) finished++;
    else if (task.status === "failed") failed++;
    else if (task.status === "cancelled") stopped++;
    else if (task.status === "skipped") skipped++;
  }
  if (total === 0) return null;
  if (running > 0) return { kind: "running", finished, total, running };
  if (failed > 0) return { kind: "failed", failed };
  if (finished === total) return { kind: "done" };
  if (finished + stopped + skipped > 0) return { kind: "partial", finished, total, stopped, skipped };
  return null;
}

function fraction(settled: number, total: number): string {
  return `${settled.toLocaleString()}/${total.toLocaleString()}`;
}

/** The roll-up's text and tooltip. */
export function rollUpView(roll: RollUp): { icon: string | null; text: string; tooltip: string } {
  switch (roll.kind) {
    case "running":
      return { icon: "progress_activity", text: fraction(roll.finished, roll.total), tooltip: `${roll.running.toLocaleString()} running` };
    case "failed":
      return { icon: "error", text: roll.failed.toLocaleString(), tooltip: `${roll.failed.toLocaleString()} failed` };
    case "done":
      return { icon: "check_circle", text: "", tooltip: "Done for every file" };
    case "partial": {
      const parts = [`Done for ${roll.finished.toLocaleString()} of ${formatCount(roll.total, "file")}`];
      if (roll.stopped > 0) parts.push(`stopped for ${roll.stopped.toLocaleString()}`);
      if (roll.skipped > 0) parts.push(`skipped for ${roll.skipped.toLocaleString()}`);
      return { icon: null, text: fraction(roll.finished, roll.total), tooltip: parts.join(", ") };
    }
  }
}
