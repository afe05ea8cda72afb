// The step picker's search: which actions a query matches, how many per category tab, the
// groups the list shows, and the wrapping moves of the highlight and the tabs.
import type { ActionRegistry } from "../../model/actionRegistry";
import { ACTION_CATEGORIES, type ActionCategory, type ActionDefinition } from "../../model/actionTypes";
import { canAddStep } from "../../model/editing";
import type { WorkflowDefinition } from "../../model/types";

export type PickerTab = "all" | ActionCategory;

export const PICKER_TABS: readonly { id: PickerTab; label: string }[] = [{ id: "all", label: "All" }, ...ACTION_CATEGORIES];

/** The query's white-space-separated words in lower case. */
export function queryWords(query: string): string[] {
  return query.toLowerCase().split(/\s+/).filter((word) => word !== "");
}

/** Every word occurs in "{title} {description} {category}", ignoring case. */
export function matchesQuery(action: ActionDefinition, words: readonly string[]): boolean {
  const text = `${action.title} ${action.description} ${action.category}`.toLowerCase();
  return words.every((word) => text.includes(word));
}

/** The actions the query matches, in registration order. */
export function matchingActions(actions: readonly ActionDefinition[], query: string): ActionDefinition[] {
  const words = queryWords(query);
  return actions.filter((action) => matchesQuery(action, words));
}

/** The number of matching actions on each tab. */
export function tabCounts(matching: readonly ActionDefinition[]): Record<PickerTab, number> {
  const counts = Object.fromEntries(PICKER_TABS.map((tab) => [tab.id, 0])) as Record<PickerTab, number>;
  for (const action of matching) {
    counts.all += 1;
    counts[action.category] += 1;
  }
  return counts;
}

export interface PickerEntry {
  action: ActionDefinition;
  /** Why the step cannot go here, or null when it can. */
  refusal: string | null;
}

export interface PickerGroup {
  category: ActionCategory;
  label: string;
  entries: PickerEntry[];
}

/** The matches on the tab, grouped by category in category order, empty groups left out. */
export function pickerGroups(matching: readonly ActionDefinition[], tab: PickerTab, refusal: (actionId: string) => string | null): PickerGroup[] {
  return ACTION_CATEGORIES.filter((category) => tab === "all" || tab === category.id).flatMap((category) => {
    const entries = matching.filter((action) => action.category === category.id).map((action) => ({ action, refusal: refusal(action.id) }));
    return entries.length === 0 ? [] : [{ category: category.id, label: category.label, entries }];
  });
}

/** Why each registered action cannot be added after the step (or at the end); absent when it can. */
export function refusals(definition: WorkflowDefinition, registry: ActionRegistry, afterId?: string): Map<string, string> {
  const reasons = new Map<string, string>();
  for (const action of registry.list()) {
    const check = canAddStep(definition, registry, action.id, afterId);
    if (!check.ok) reasons.set(action.id, check.reason);
  }
  return reasons;
}

/** The index `delta` places on in a list of `count`, wrapping at both ends; 0 for an empty list. */
export function wrapIndex(index: number, delta: number, count: number): number {
  if (count <= 0) return 0;
  return (((index + delta) % count) + count) % count;
}

/** The tab `delta` places on, wrapping from the last to "All" and back. */
export function nextTab(tab: PickerTab, delta: number): PickerTab {
  const at = PICKER_TABS.findIndex((entry) => entry.id === tab);
  return PICKER_TABS[wrapIndex(at, delta, PICKER_TABS.length)].id;
}
