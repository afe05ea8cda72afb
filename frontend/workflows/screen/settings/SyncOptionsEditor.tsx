// The sync options panel of the Sync tool and of the workflows' Synchronise step.
import { useId } from "react";
import { Select, Switch } from "../../../shell/kit";
import { MAX_OFFSET_CHOICES, type SyncOptions } from "./syncOptions";

export interface SyncOptionsEditorProps {
  /** Missing keys show as off, and an unlisted offset as its own entry. */
  options: Readonly<Partial<SyncOptions>>;
  onChange: (patch: Partial<SyncOptions>) => void;
  /** Disables every control. */
  disabled?: boolean;
  /** The auditok switch; off where the reference is not audio. */
  showAuditok?: boolean;
}

function SwitchRow(props: { label: string; hint: string; checked: boolean; disabled?: boolean; onChange: (checked: boolean) => void }) {
  return (
    <div className="flex items-center gap-3 rounded-md border border-slate-200 p-3 dark:border-slate-700">
      <div className="min-w-0 flex-1">
        <div className="text-sm text-slate-800 dark:text-slate-100">{props.label}</div>
        <div className="text-xs text-slate-500 dark:text-slate-400">{props.hint}</div>
      </div>
      <Switch label={props.label} checked={props.checked} disabled={props.disabled} onChange={props.onChange} />
    </div>
  );
}

function offsetOptions(seconds: number | undefined) {
  const listed = MAX_OFFSET_CHOICES.map((choice) => ({ value: String(choice.seconds), label: choice.label }));
  const known = MAX_OFFSET_CHOICES.some((choice) => choice.seconds === seconds);
  if (known || typeof seconds !== "number" || !Number.isFinite(seconds) || seconds <= 0) return listed;
  return [{ value: String(seconds), label: `${seconds} seconds` }, ...listed];
}

export function SyncOptionsEditor({ options, onChange, disabled = false, showAuditok = true }: SyncOptionsEditorProps) {
  const offsetId = useId();
  const skipping = options.noFixFramerate === true;
  const offsets = offsetOptions(options.maxOffsetSeconds);
  const offset = offsets.find((option) => option.value === String(options.maxOffsetSeconds))?.value ?? "";
  return (
    <div className="flex flex-col gap-2">
      <SwitchRow
        label="Skip framerate correction"
        hint="Keep the timing scale; only shift"
        checked={skipping}
        disabled={disabled}
        onChange={(checked) => onChange({ noFixFramerate: checked })}
      />
      <SwitchRow
        label="Use golden-section search"
        hint={skipping ? "Only applies with framerate correction" : "Slower, more accurate"}
        checked={!skipping && options.useGss === true}
        disabled={disabled || skipping}
        onChange={(checked) => onChange({ useGss: checked })}
      />
      {showAuditok && (
        <SwitchRow
          label="Use auditok voice detection"
          hint="For low-quality audio"
          checked={options.useAuditok === true}
          disabled={disabled}
          onChange={(checked) => onChange({ useAuditok: checked })}
        />
      )}
      <div className="flex items-center gap-3 rounded-md border border-slate-200 p-3 dark:border-slate-700">
        <label htmlFor={offsetId} className="min-w-0 flex-1 text-sm text-slate-800 dark:text-slate-100">
          Max offset
        </label>
        <div className="w-48">
          <Select
            id={offsetId}
            selectSize="sm"
            options={offsets}
            placeholder={offset === "" ? "Choose a limit" : undefined}
            value={offset}
            disabled={disabled}
            onChange={(event) => onChange({ maxOffsetSeconds: Number(event.target.value) })}
          />
        </div>
      </div>
    </div>
  );
}
