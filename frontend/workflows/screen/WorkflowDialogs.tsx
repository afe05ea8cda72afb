// The Workflows screen's dialogs: a new workflow from a template, the saved workflows to open,
// rename, duplicate or delete, and the name asked for by "Save as", rename and duplicate.
import { useId, useState } from "react";
import { Badge, Button, ChoiceCard, IconButton, Modal, TextInput, formatCount } from "../../shell/kit";
import type { NameDialogState, OpenDialogState } from "./screenController";
import type { WorkflowSummary } from "../model/workflowStore";
import { WorkflowTemplates, type WorkflowTemplate } from "../model/templates";

export function TemplatesDialog({ open, onChoose, onClose }: { open: boolean; onChoose: (template: WorkflowTemplate | null) => void; onClose: () => void }) {
  return (
    <Modal
      open={open}
      onClose={onClose}
      size="lg"
      title="New workflow"
      description="Start from a template and change anything about it, or begin with an empty workflow."
      footer={<Button onClick={onClose}>Cancel</Button>}
    >
      <ul className="flex flex-col gap-2" aria-label="Templates">
        <li>
          <ChoiceCard onClick={() => onChoose(null)}>
            <TemplateText title="Empty workflow" description="Add the steps yourself." />
          </ChoiceCard>
        </li>
        {WorkflowTemplates.map((template) => (
          <li key={template.id}>
            <ChoiceCard onClick={() => onChoose(template)}>
              <TemplateText title={template.title} description={template.description} />
            </ChoiceCard>
          </li>
        ))}
      </ul>
    </Modal>
  );
}

function TemplateText({ title, description }: { title: string; description: string }) {
  return (
    <span className="flex flex-col gap-0.5 text-left">
      <span className="text-sm font-semibold">{title}</span>
      <span className="text-xs text-slate-500 dark:text-slate-400">{description}</span>
    </span>
  );
}

/** "3 steps · saved 1/2/2026, 10:00:00", or "3 steps" when the time cannot be read. */
export function savedLine(entry: WorkflowSummary): string {
  const time = new Date(entry.updatedAt);
  const steps = formatCount(entry.nodeCount, "step");
  return Number.isNaN(time.getTime()) ? steps : `${steps} · saved ${time.toLocaleString()}`;
}

export interface OpenWorkflowDialogProps {
  state: OpenDialogState | null;
  openId: string;
  onOpen: (entry: WorkflowSummary) => void;
  onRename: (entry: WorkflowSummary) => void;
  onDuplicate: (entry: WorkflowSummary) => void;
  onDelete: (entry: WorkflowSummary) => void;
  onImport: () => void;
  onClose: () => void;
}

export function OpenWorkflowDialog({ state, openId, onOpen, onRename, onDuplicate, onDelete, onImport, onClose }: OpenWorkflowDialogProps) {
  return (
    <Modal
      open={state !== null}
      onClose={onClose}
      size="lg"
      title="Open a workflow"
      description="Workflows are saved on this computer. They hold the steps and their settings — never keys or results."
      footer={
        <>
          <Button icon="upload_file" onClick={onImport} className="mr-auto">
            Import from file…
          </Button>
          <Button onClick={onClose}>Close</Button>
        </>
      }
    >
      {state && (
        <div className="flex flex-col gap-2">
          {state.error !== null && (
            <p role="alert" className="text-sm text-red-700 dark:text-red-300">
              {state.error}
            </p>
          )}
          {state.loading ? (
            <p className="text-sm text-slate-500">Loading…</p>
          ) : state.listError !== null ? (
            <p role="alert" className="text-sm text-red-700 dark:text-red-300">
              {state.listError}
            </p>
          ) : state.entries.length === 0 ? (
            <p className="text-sm text-slate-500 dark:text-slate-400">No saved workflows yet. Build one, or start from a template.</p>
          ) : (
            <ul className="flex flex-col divide-y divide-slate-200 dark:divide-slate-700" aria-label="Saved workflows">
              {state.entries.map((entry) => (
                <li key={entry.fileName} className="flex items-center gap-2 py-2" data-testid="saved-workflow">
                  <div className="min-w-0 flex-1">
                    <div className="flex items-center gap-2">
                      <span className="truncate text-sm font-medium">{entry.name}</span>
                      {entry.id === openId && <Badge tone="info">Open</Badge>}
                    </div>
                    {entry.error !== undefined ? (
                      <div className="text-xs text-red-700 dark:text-red-300">{entry.error}</div>
                    ) : (
                      <div className="text-xs text-slate-500 dark:text-slate-400">{savedLine(entry)}</div>
                    )}
                  </div>
                  {entry.error === undefined && (
                    <Button size="xs" variant="primary" onClick={() => onOpen(entry)}>
                      Open
                    </Button>
                  )}
                  <IconButton icon="edit" size="sm" label={`Rename ${entry.name}`} onClick={() => onRename(entry)} />
                  <IconButton icon="content_copy" size="sm" label={`Duplicate ${entry.name}`} onClick={() => onDuplicate(entry)} />
                  <IconButton icon="delete" size="sm" tone="danger" label={`Delete ${entry.name}`} onClick={() => onDelete(entry)} />
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </Modal>
  );
}

const NAME_DIALOG_TITLE = { saveAs: "Save as", rename: "Rename workflow", duplicate: "Duplicate workflow" } as const;

export function NameDialog({ state, onConfirm, onClose }: { state: NameDialogState | null; onConfirm: (name: string) => void; onClose: () => void }) {
  return (
    <Modal open={state !== null} onClose={onClose} title={state ? NAME_DIALOG_TITLE[state.mode] : undefined}>
      {state && <NameForm key={`${state.mode}:${state.initialName}`} state={state} onConfirm={onConfirm} onClose={onClose} />}
    </Modal>
  );
}

function NameForm({ state, onConfirm, onClose }: { state: NameDialogState; onConfirm: (name: string) => void; onClose: () => void }) {
  const [name, setName] = useState(state.initialName);
  const id = useId();
  const empty = name.trim() === "";
  return (
    <form
      className="flex flex-col gap-3"
      onSubmit={(event) => {
        event.preventDefault();
        if (!empty) onConfirm(name);
      }}
    >
      <label htmlFor={id} className="text-sm font-medium">
        Workflow name
      </label>
      <TextInput id={id} autoFocus value={name} onChange={(event) => setName(event.target.value)} />
      <div className="flex justify-end gap-2">
        <Button onClick={onClose}>Cancel</Button>
        <Button type="submit" variant="primary" disabled={empty}>
          {state.mode === "rename" ? "Rename" : "Save"}
        </Button>
      </div>
    </form>
  );
}
