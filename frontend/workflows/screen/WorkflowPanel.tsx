// The settings of the whole workflow, shown while no step is selected: what happens when a
// file fails, and every check that stands in the way of running it.
import { useId } from "react";
import { Field, Notice, Section, Select } from "../../shell/kit";
import type { OnFileError, WorkflowIssue } from "../model/types";

export const NOTHING_IN_THE_WAY = "Nothing stands in the way of running this workflow.";

const ON_FILE_ERROR: readonly { value: OnFileError; label: string }[] = [
  { value: "continue", label: "Carry on with the other files" },
  { value: "stop", label: "Stop starting new files" },
];

export interface WorkflowPanelProps {
  onFileError: OnFileError;
  issues: readonly WorkflowIssue[];
  onChangeOnFileError: (value: OnFileError) => void;
}

export function WorkflowPanel({ onFileError, issues, onChangeOnFileError }: WorkflowPanelProps) {
  const id = useId();
  return (
    <div className="flex flex-col gap-4" data-testid="workflow-panel">
      <div className="flex flex-col gap-1">
        <h2 className="text-base font-semibold">Workflow</h2>
        <p className="text-sm text-slate-600 dark:text-slate-400">
          Select a step to change its settings. Add steps from the shelf below or with a + between two steps, and drop files on this screen to fill the
          input.
        </p>
      </div>
      <Field
        label="When a file fails"
        htmlFor={id}
        hint="Other files in the batch, and other steps that do not depend on the failed one, are unaffected either way."
      >
        <Select
          id={id}
          selectSize="sm"
          options={ON_FILE_ERROR}
          value={onFileError}
          onChange={(event) => onChangeOnFileError(event.target.value === "stop" ? "stop" : "continue")}
        />
      </Field>
      <Section title="Checks">
        {issues.length === 0 ? (
          <Notice tone="success">{NOTHING_IN_THE_WAY}</Notice>
        ) : (
          issues.map((issue, index) => (
            <Notice key={index} tone={issue.severity === "error" ? "danger" : "warning"}>
              {issue.message}
            </Notice>
          ))
        )}
      </Section>
    </div>
  );
}
