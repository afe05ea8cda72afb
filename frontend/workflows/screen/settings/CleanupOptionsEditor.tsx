// The clean-up options panel of the Clean Up tool and of the workflows' Clean up step:
// presets, the rule groups, the timing fixes and the deduplication limits.
import { useEffect, useId, useState } from "react";
import { Button, Checkbox, Section, TextInput } from "../../../shell/kit";
import { CLEANUP_PRESETS, CLEANUP_RULE_GROUPS, type CleanupOptions, type CleanupSwitch } from "../../../subtitles/cleanupService";

/** Typed digits as a base-10 integer; 0 when they are not a number. */
export function readIntegerSetting(text: string): number {
  const value = Number.parseInt(text, 10);
  return Number.isNaN(value) ? 0 : value;
}

/** A stored limit as the field shows it: "" for a value that is not a number. */
function shownNumber(value: number | undefined): string {
  return typeof value === "number" && Number.isFinite(value) ? String(value) : "";
}

export interface NumberSettingProps {
  label: string;
  hint: string;
  value: number | undefined;
  onChange: (value: number) => void;
  unit?: string;
  /** The field's spinner only: typed values are not clamped. */
  min?: number;
  max?: number;
  step?: number;
  narrow?: boolean;
}

/** A setting with a number field: label and hint on the left, the field and its unit on the right. */
export function NumberSetting({ label, hint, value, onChange, unit, min, max, step, narrow }: NumberSettingProps) {
  const id = useId();
  // What the user typed, kept while it reads as the value ("-" on the way to "-5" reads 0).
  const [draft, setDraft] = useState(shownNumber(value));
  useEffect(() => {
    setDraft((typed) => (readIntegerSetting(typed) === value ? typed : shownNumber(value)));
  }, [value]);
  return (
    <div className="flex items-center gap-3 rounded-md border border-slate-200 p-3 dark:border-slate-700">
      <label htmlFor={id} className="min-w-0 flex-1">
        <div className="text-sm text-slate-800 dark:text-slate-100">{label}</div>
        <div className="text-xs text-slate-500 dark:text-slate-400">{hint}</div>
      </label>
      <div className="flex shrink-0 items-center gap-1.5">
        <div className={narrow ? "w-16" : "w-24"}>
          <TextInput
            id={id}
            type="number"
            inputSize="sm"
            className="text-right"
            min={min}
            max={max}
            step={step}
            value={draft}
            onChange={(event) => {
              setDraft(event.target.value);
              onChange(readIntegerSetting(event.target.value));
            }}
          />
        </div>
        {unit !== undefined && <span className="text-xs text-slate-500 dark:text-slate-400">{unit}</span>}
      </div>
    </div>
  );
}

export interface CleanupOptionsEditorProps {
  /** Keys a damaged workflow file lacks show as off or empty until set or reset by a preset. */
  options: Readonly<Partial<CleanupOptions>>;
  /** The changed keys; a preset reports every key. */
  onChange: (patch: Partial<CleanupOptions>) => void;
}

export function CleanupOptionsEditor({ options, onChange }: CleanupOptionsEditorProps) {
  const set = <K extends keyof CleanupOptions>(key: K, value: CleanupOptions[K]) => onChange({ [key]: value } as Partial<CleanupOptions>);
  const toggle = (key: CleanupSwitch, label: string, hint: string) => (
    <Checkbox key={key} boxed label={label} hint={hint} checked={options[key] === true} onChange={(event) => set(key, event.target.checked)} />
  );
  return (
    <div className="flex flex-col gap-5">
      <Section title="Quick presets">
        <div className="flex flex-wrap gap-2">
          {CLEANUP_PRESETS.map((preset) => (
            <Button key={preset.label} size="xs" onClick={() => onChange({ ...preset.options })}>
              {preset.label}
            </Button>
          ))}
        </div>
      </Section>
      {CLEANUP_RULE_GROUPS.map((group) => (
        <Section key={group.title} title={group.title}>
          <div className="grid grid-cols-2 gap-2">{group.rules.map((rule) => toggle(rule.key, rule.label, rule.hint))}</div>
        </Section>
      ))}
      <Section title="Timing fixes">
        <div className="grid grid-cols-2 gap-2">
          {toggle("fix_overlapping", "Fix overlaps", "Repair overlapping timestamps")}
          <NumberSetting label="Min duration" hint="Minimum display time" unit="ms" min={0} max={5000} step={100} value={options.min_duration_ms} onChange={(value) => set("min_duration_ms", value)} />
          <NumberSetting label="Min gap" hint="Gap between subtitles" unit="ms" min={0} max={1000} step={10} value={options.min_gap_ms} onChange={(value) => set("min_gap_ms", value)} />
        </div>
      </Section>
      <Section title="Deduplication">
        <div className="grid grid-cols-2 gap-2">
          {toggle("remove_repetitive", "Remove repetitive", "Limit repeated identical text")}
          <NumberSetting
            narrow
            label="Max repetitions"
            hint="Allow N copies max"
            min={1}
            max={10}
            value={options.max_repetitions}
            onChange={(value) => set("max_repetitions", value === 0 ? 1 : value)}
          />
          {toggle("merge_similar", "Merge similar", "Combine consecutive similar entries")}
        </div>
      </Section>
    </div>
  );
}
