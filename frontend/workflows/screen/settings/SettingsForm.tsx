// A step's settings: one editor per visible field of its action, each reporting the keys it
// changed as a patch of the step's settings (the screen merges it into the node).
import { useEffect, useId, useMemo, useState, type ReactNode } from "react";
import { failureText } from "../../../shell/bridge/bridge";
import { dialogs } from "../../../shell/bridge/pageServices";
import { Button, Field, Select, Switch, TextArea, TextInput } from "../../../shell/kit";
import type { CleanupOptions } from "../../../subtitles/cleanupService";
import type { ActionDefinition, CustomField, FolderField, NumberField, SelectField, SettingField, TextField, ToggleField } from "../../model/actionTypes";
import type { WorkflowConfig } from "../../model/types";
import { mergeWithDefaults } from "../../model/workflowModel";
import { CleanupOptionsEditor } from "./CleanupOptionsEditor";
import { ColourEditor } from "./ColourEditor";
import { objectValue, readNumberField, showNumberField, textValue } from "./fieldValues";
import { InstalledModelPicker } from "./ModelPicker";
import { PathListEditor } from "./PathListEditor";
import { isPathInputKind, pathsOf } from "./pathList";
import { SyncOptionsEditor } from "./SyncOptionsEditor";
import type { SyncOptions } from "./syncOptions";

export const NO_SETTINGS = "This action has no settings.";

export interface SettingsFormProps {
  action: ActionDefinition;
  /** The step's stored settings; the form shows them merged with the action's defaults. */
  config: WorkflowConfig;
  /** The changed keys of the step's settings. */
  onChange: (patch: WorkflowConfig) => void;
}

/** The fields whose `visibleWhen` holds for the merged settings (all when absent). */
export function visibleFields(action: ActionDefinition, merged: WorkflowConfig): SettingField[] {
  return action.fields.filter((field) => field.visibleWhen === undefined || field.visibleWhen(merged));
}

export function SettingsForm({ action, config, onChange }: SettingsFormProps) {
  const merged = useMemo(() => mergeWithDefaults(action, config), [action, config]);
  const fields = visibleFields(action, merged);
  if (fields.length === 0) return <p className="text-sm text-slate-500 dark:text-slate-400">{NO_SETTINGS}</p>;
  return (
    <div className="flex flex-col gap-4">
      {fields.map((field) => (
        <FieldEditor key={field.key} action={action} field={field} value={merged[field.key]} onChange={(value) => onChange({ [field.key]: value })} />
      ))}
    </div>
  );
}

interface EditorProps<F extends SettingField> {
  action: ActionDefinition;
  field: F;
  value: unknown;
  onChange: (value: unknown) => void;
}

function FieldEditor(props: EditorProps<SettingField>) {
  const { field } = props;
  switch (field.kind) {
    case "toggle":
      return <ToggleEditor {...props} field={field} />;
    case "custom":
      return <CustomEditor {...props} field={field} />;
    default:
      return <LabelledEditor {...props} />;
  }
}

/** A field with its label above and its help below. */
function LabelledEditor(props: EditorProps<SettingField>) {
  const id = useId();
  const { field } = props;
  let control: ReactNode = null;
  let hint: ReactNode = field.help;
  switch (field.kind) {
    case "select": {
      const chosen = field.options.find((option) => option.value === props.value);
      hint = [field.help, chosen?.hint].filter(Boolean).join(" ") || undefined;
      control = <SelectEditor {...props} field={field} id={id} />;
      break;
    }
    case "select-dynamic":
      control = <InstalledModelPicker id={id} value={textValue(props.value)} onChange={props.onChange} />;
      break;
    case "number":
      control = <NumberEditor {...props} field={field} id={id} />;
      break;
    case "text":
      control = <TextEditor {...props} field={field} id={id} />;
      break;
    case "folder":
      control = <FolderEditor {...props} field={field} id={id} />;
      break;
  }
  return (
    <Field label={field.label} hint={hint} htmlFor={id}>
      {control}
    </Field>
  );
}

function SelectEditor({ field, value, onChange, id }: EditorProps<SelectField> & { id: string }) {
  // A stored value the options lack (a hand-edited file) is shown as it is rather than as the first option.
  const chosen = textValue(value);
  const options = field.options.map(({ value: optionValue, label }) => ({ value: optionValue, label }));
  if (!options.some((option) => option.value === chosen)) options.unshift({ value: chosen, label: chosen });
  return <Select id={id} options={options} value={chosen} onChange={(event) => onChange(event.target.value)} />;
}

function NumberEditor({ field, value, onChange, id }: EditorProps<NumberField> & { id: string }) {
  // What the user typed, kept while it reads as the stored value ("1." on the way to "1.5").
  const [draft, setDraft] = useState(showNumberField(value));
  useEffect(() => {
    setDraft((typed) => (Object.is(readNumberField(typed), value) ? typed : showNumberField(value)));
  }, [value]);
  return (
    <div className="flex items-center gap-2">
      <div className="w-32">
        <TextInput
          id={id}
          type="number"
          min={field.min}
          max={field.max}
          step={field.step}
          value={draft}
          onChange={(event) => {
            setDraft(event.target.value);
            onChange(readNumberField(event.target.value));
          }}
        />
      </div>
      {field.unit !== undefined && <span className="text-sm text-slate-500 dark:text-slate-400">{field.unit}</span>}
    </div>
  );
}

function TextEditor({ field, value, onChange, id }: EditorProps<TextField> & { id: string }) {
  const common = { id, value: textValue(value), placeholder: field.placeholder, maxLength: field.maxLength };
  return field.multiline ? (
    <TextArea {...common} rows={3} onChange={(event) => onChange(event.target.value)} />
  ) : (
    <TextInput {...common} onChange={(event) => onChange(event.target.value)} />
  );
}

function FolderEditor({ value, onChange, id }: EditorProps<FolderField> & { id: string }) {
  const choose = async () => {
    try {
      const chosen = await dialogs.open({ directory: true });
      if (chosen !== null && chosen.length > 0) onChange(chosen[0]);
    } catch (error) {
      console.error("Failed to choose a folder:", failureText(error));
    }
  };
  return (
    <div className="flex items-center gap-2">
      <TextInput id={id} value={textValue(value)} placeholder="Choose a folder" onChange={(event) => onChange(event.target.value)} />
      <Button icon="folder_open" onClick={() => void choose()}>
        Choose
      </Button>
    </div>
  );
}

/** A switch with its label and help beside it. */
function ToggleEditor({ field, value, onChange }: EditorProps<ToggleField>) {
  return (
    <div className="flex items-start gap-3">
      <div className="pt-0.5">
        <Switch label={field.label} checked={value === true} onChange={onChange} />
      </div>
      <div className="min-w-0 flex-1">
        <div className="text-sm font-medium text-slate-800 dark:text-slate-200">{field.label}</div>
        {field.help !== undefined && <div className="text-xs text-slate-500 dark:text-slate-400">{field.help}</div>}
      </div>
    </div>
  );
}

/** The four editors of their own, at the form's full width under the field's label. */
function CustomEditor({ action, field, value, onChange }: EditorProps<CustomField>) {
  let editor: ReactNode;
  switch (field.editor) {
    case "paths":
      editor = isPathInputKind(action.id) ? <PathListEditor kind={action.id} paths={pathsOf(value)} onChange={onChange} /> : null;
      break;
    case "colour":
      editor = <ColourEditor value={textValue(value)} onChange={onChange} />;
      break;
    case "cleanup-options": {
      const options = objectValue(value) as Partial<CleanupOptions>;
      editor = <CleanupOptionsEditor options={options} onChange={(patch) => onChange({ ...options, ...patch })} />;
      break;
    }
    case "sync-options": {
      const options = objectValue(value) as Partial<SyncOptions>;
      editor = <SyncOptionsEditor options={options} onChange={(patch) => onChange({ ...options, ...patch })} />;
      break;
    }
  }
  return (
    <section className="flex w-full flex-col gap-2" aria-label={field.label}>
      <div className="text-sm font-medium text-slate-800 dark:text-slate-200">{field.label}</div>
      {editor}
      {field.help !== undefined && <p className="text-xs text-slate-500 dark:text-slate-400">{field.help}</p>}
    </section>
  );
}
