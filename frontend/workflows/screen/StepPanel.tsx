// The settings of the selected step: what it does, its last result, its issues, what feeds
// each of its inputs, the name on its card and its own settings; or, for a step whose action
// this version lacks, why it cannot run.
import { useId, useMemo, useState } from "react";
import { Badge, Button, Field, Notice, Popover, Select, TextInput } from "../../shell/kit";
import type { ActionRegistry } from "../model/actionRegistry";
import type { ActionInput, StepOutputs } from "../model/actionTypes";
import type { StepFeeds } from "../model/editing";
import type { RunSnapshot } from "../run/runTypes";
import { SettingsForm } from "./settings/SettingsForm";
import { NOT_FINISHED_YET, REUSED_BADGE, portChoice, resultFiles } from "./stepPanel";
import { stepTitle } from "./stepStrip";
import type { WorkflowConfig, WorkflowDefinition, WorkflowIssue, WorkflowNode } from "../model/types";
import { ValuePreview } from "./ValuePreview";
import type { PortEnd } from "../model/workflowModel";

export interface StepPanelProps {
  definition: WorkflowDefinition;
  /** The workflow's order and links, worked out once for it rather than for each selection. */
  feeds: StepFeeds;
  registry: ActionRegistry;
  node: WorkflowNode;
  issues: readonly WorkflowIssue[];
  /** The run of this workflow, when the run shown is its own. */
  run: RunSnapshot | null;
  resultOf: (jobKey: string, nodeId: string) => StepOutputs | undefined;
  onDelete: () => void;
  onConnect: (portId: string, from: PortEnd | null) => void;
  onLabel: (label: string) => void;
  onConfig: (patch: WorkflowConfig) => void;
}

export function StepPanel(props: StepPanelProps) {
  const { feeds, registry, node } = props;
  const number = feeds.numbers.get(node.id) ?? 0;
  const action = registry.get(node.type);

  if (!action) {
    return (
      <div className="flex flex-col gap-3" data-testid="step-panel">
        <PanelHeading title={`Step ${number} · not available`} onDelete={props.onDelete} />
        <Notice tone="danger" title="This action is not available">
          The action “{node.type}” is not part of this version of the app, so the step cannot run. Delete it, or update the app.
        </Notice>
      </div>
    );
  }

  const shownIssues = props.issues.filter((issue) => issue.code !== "missing-input");
  return (
    <div className="flex flex-col gap-4" data-testid="step-panel">
      <div className="flex flex-col gap-1">
        <PanelHeading title={`Step ${number} · ${stepTitle(node, registry)}`} onDelete={props.onDelete} extra={<LastResult {...props} />} />
        <p className="text-sm text-slate-600 dark:text-slate-400">{action.description}</p>
      </div>
      {shownIssues.map((issue, index) => (
        <Notice key={index} tone={issue.severity === "error" ? "danger" : "warning"}>
          {issue.message}
        </Notice>
      ))}
      {action.inputs.length > 0 && (
        <div className="flex flex-col gap-3">
          {action.inputs.map((input) => (
            <PortSelect key={input.id} {...props} input={input} />
          ))}
        </div>
      )}
      <CardName key={node.id} node={node} placeholder={action.title} onLabel={props.onLabel} />
      <SettingsForm action={action} config={node.config} onChange={props.onConfig} />
    </div>
  );
}

function PanelHeading({ title, onDelete, extra }: { title: string; onDelete: () => void; extra?: React.ReactNode }) {
  return (
    <div className="flex flex-wrap items-center gap-2">
      <h2 className="min-w-0 flex-1 truncate text-base font-semibold">{title}</h2>
      {extra}
      <Button size="xs" icon="delete" variant="ghost" tone="danger" onClick={onDelete}>
        Delete step
      </Button>
    </div>
  );
}

function PortSelect({ definition, feeds, registry, node, issues, input, onConnect }: StepPanelProps & { input: ActionInput }) {
  const id = useId();
  // Every candidate is listed from the moment the select is reached; until then only the
  // current connection, so selecting a step of a long workflow stays quick.
  const [every, setEvery] = useState(false);
  const choice = useMemo(() => portChoice(definition, registry, feeds, node, input, issues, every), [definition, registry, feeds, node, input, issues, every]);
  const listAll = () => setEvery(true);
  return (
    <Field label={choice.label} htmlFor={id} hint={choice.missing ?? undefined}>
      <Select
        id={id}
        selectSize="sm"
        options={choice.options.map(({ value, label }) => ({ value, label }))}
        value={choice.value}
        className={choice.missing !== null ? "border-red-500 ring-1 ring-red-500 dark:border-red-400" : undefined}
        aria-invalid={choice.missing !== null || undefined}
        onFocus={listAll}
        onPointerDown={listAll}
        onMouseDown={listAll}
        onChange={(event) => {
          const chosen = choice.options.find((option) => option.value === event.target.value);
          if (chosen) onConnect(choice.input.id, chosen.from);
        }}
      />
    </Field>
  );
}

/** The label field keeps what is typed (spaces too); the card shows it trimmed. */
function CardName({ node, placeholder, onLabel }: { node: WorkflowNode; placeholder: string; onLabel: (label: string) => void }) {
  const id = useId();
  const [text, setText] = useState(node.label ?? "");
  return (
    <Field label="Name on the card" htmlFor={id}>
      <TextInput
        id={id}
        inputSize="sm"
        value={text}
        placeholder={placeholder}
        onChange={(event) => {
          setText(event.target.value);
          onLabel(event.target.value);
        }}
      />
    </Field>
  );
}

function LastResult({ node, run, resultOf }: StepPanelProps) {
  const [open, setOpen] = useState(false);
  const files = useMemo(() => resultFiles(run, node.id), [run, node.id]);
  const [chosenKey, setChosenKey] = useState<string | null>(null);
  const chosen = files.find((file) => file.jobKey === chosenKey) ?? files[0];
  const id = useId();
  return (
    <Popover
      open={open}
      onClose={() => setOpen(false)}
      align="end"
      className="w-[28rem] max-w-[80vw]"
      trigger={
        <Button size="xs" icon="visibility" aria-expanded={open} onClick={() => setOpen((shown) => !shown)}>
          Last result
        </Button>
      }
    >
      {chosen ? (
        <div className="flex max-h-[60vh] flex-col gap-2 overflow-y-auto p-1">
          <Field label="Show the result for" htmlFor={id}>
            <Select
              id={id}
              selectSize="sm"
              options={files.map((file) => ({ value: file.jobKey, label: file.label }))}
              value={chosen.jobKey}
              onChange={(event) => setChosenKey(event.target.value)}
            />
          </Field>
          {chosen.cached && (
            <div>
              <Badge tone="info">{REUSED_BADGE}</Badge>
            </div>
          )}
          <ValuePreview outputs={resultOf(chosen.jobKey, node.id)} />
        </div>
      ) : (
        <p className="p-1 text-sm text-slate-500 dark:text-slate-400">{NOT_FINISHED_YET}</p>
      )}
    </Popover>
  );
}
