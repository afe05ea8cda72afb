// "Add a step": a command palette of the actions, searched by words, grouped by category, with
// the steps that cannot go here greyed out and their reason shown.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { cx, Icon, Modal, TextInput } from "../../../shell/kit";
import type { ActionRegistry } from "../../model/actionRegistry";
import { actionRegistry } from "../../actions";
import type { WorkflowDefinition } from "../../model/types";
import { findNode } from "../../model/workflowModel";
import { matchingActions, nextTab, PICKER_TABS, pickerGroups, refusals, tabCounts, wrapIndex, type PickerTab } from "./stepSearch";

export interface StepPickerProps {
  open: boolean;
  definition: WorkflowDefinition;
  /** The step the new one goes after; the end of the workflow when absent. */
  afterId?: string;
  /** The chosen action; the caller inserts it (and checks it can go there). */
  onAdd: (actionId: string) => void;
  onClose: () => void;
  registry?: ActionRegistry;
}

export function StepPicker({ open, onClose, ...rest }: StepPickerProps) {
  return (
    <Modal open={open} onClose={onClose} palette>
      <PickerBody {...rest} />
    </Modal>
  );
}

function PickerBody({ definition, afterId, onAdd, registry = actionRegistry }: Omit<StepPickerProps, "open" | "onClose">) {
  const [query, setQuery] = useState("");
  const [tab, setTab] = useState<PickerTab>("all");
  const [highlight, setHighlight] = useState(0);
  const listRef = useRef<HTMLDivElement>(null);

  const reasons = useMemo(() => refusals(definition, registry, afterId), [definition, registry, afterId]);
  const matching = useMemo(() => matchingActions(registry.list(), query), [registry, query]);
  const counts = tabCounts(matching);
  const groups = pickerGroups(matching, tab, (id) => reasons.get(id) ?? null);
  const entries = groups.flatMap((group) => group.entries);
  const current = entries[Math.min(highlight, entries.length - 1)] as (typeof entries)[number] | undefined;

  const after = afterId === undefined ? undefined : findNode(definition, afterId);
  const afterTitle = after && (after.label || registry.get(after.type)?.title || after.type);
  const placeholder = afterTitle ? `Add a step after ${afterTitle}…` : "Search steps…";

  useEffect(() => {
    listRef.current?.querySelector('[aria-selected="true"]')?.scrollIntoView?.({ block: "nearest" });
  }, [highlight, tab, query]);

  const switchTab = (next: PickerTab) => {
    setTab(next);
    setHighlight(0);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    switch (event.key) {
      case "ArrowDown":
      case "ArrowUp":
        event.preventDefault();
        setHighlight(wrapIndex(Math.min(highlight, entries.length - 1), event.key === "ArrowDown" ? 1 : -1, entries.length));
        break;
      case "Tab":
        event.preventDefault();
        switchTab(nextTab(tab, event.shiftKey ? -1 : 1));
        break;
      case "Enter":
        event.preventDefault();
        if (current) onAdd(current.action.id);
        break;
    }
  };

  let index = -1;
  return (
    <div className="flex min-h-0 flex-col" onKeyDown={onKeyDown}>
      <div className="flex items-center gap-2 border-b border-slate-200 p-3 dark:border-slate-700">
        <div className="flex-1">
          <TextInput
            autoFocus
            icon="search"
            aria-label="Search steps"
            placeholder={placeholder}
            value={query}
            onChange={(event) => {
              setQuery(event.target.value);
              setHighlight(0);
            }}
          />
        </div>
        <kbd className="rounded border border-slate-300 px-1.5 py-0.5 text-xs text-slate-500 dark:border-slate-600 dark:text-slate-400">Esc</kbd>
      </div>
      <div role="tablist" aria-label="Categories" className="flex flex-wrap gap-1 border-b border-slate-200 px-3 py-2 dark:border-slate-700">
        {PICKER_TABS.map((entry) => (
          <button
            key={entry.id}
            type="button"
            role="tab"
            tabIndex={-1}
            aria-selected={tab === entry.id}
            onClick={() => switchTab(entry.id)}
            className={cx(
              "rounded-md px-2 py-1 text-xs font-medium",
              tab === entry.id ? "bg-blue-600 text-white" : "text-slate-600 hover:bg-slate-100 dark:text-slate-300 dark:hover:bg-slate-800",
            )}
          >
            {`${entry.label} ${counts[entry.id]}`}
          </button>
        ))}
      </div>
      <div ref={listRef} role="listbox" aria-label="Steps" className="min-h-0 flex-1 overflow-y-auto p-2">
        {entries.length === 0 && <p className="p-4 text-center text-sm text-slate-500 dark:text-slate-400">{`No step matches “${query}”.`}</p>}
        {groups.map((group) => (
          <div key={group.category} role="group" aria-label={group.label} className="mb-2">
            <div className="px-2 py-1 text-xs font-semibold uppercase tracking-wider text-slate-500 dark:text-slate-400">{group.label}</div>
            {group.entries.map((entry) => {
              index += 1;
              const at = index;
              const refused = entry.refusal !== null;
              const highlighted = current === entry;
              return (
                <div
                  key={entry.action.id}
                  role="option"
                  aria-selected={highlighted}
                  aria-disabled={refused || undefined}
                  title={entry.refusal ?? undefined}
                  onMouseEnter={() => setHighlight(at)}
                  onClick={() => {
                    if (!refused) onAdd(entry.action.id);
                  }}
                  className={cx(
                    "flex items-start gap-3 rounded-md px-2 py-2",
                    highlighted && "bg-slate-100 dark:bg-slate-800",
                    refused ? "cursor-not-allowed opacity-50" : "cursor-pointer",
                  )}
                >
                  <Icon name={entry.action.icon} className="mt-0.5 text-[20px] text-slate-500" />
                  <div className="min-w-0">
                    <div className="text-sm font-medium text-slate-900 dark:text-slate-100">{entry.action.title}</div>
                    <div className="text-xs text-slate-500 dark:text-slate-400">{entry.refusal ?? entry.action.description}</div>
                  </div>
                </div>
              );
            })}
          </div>
        ))}
      </div>
      <div className="flex gap-4 border-t border-slate-200 px-3 py-2 text-xs text-slate-500 dark:border-slate-700 dark:text-slate-400">
        <span>Up and down to move</span>
        <span>Enter to add</span>
        <span>Tab to switch category</span>
      </div>
    </div>
  );
}
