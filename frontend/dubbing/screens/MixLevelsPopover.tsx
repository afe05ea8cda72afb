// The "Levels" popover: whether the original soundtrack stays under the dub, and the four mix
// levels, each clamped into its range as it is typed.
import { useEffect, useId, useState } from "react";
import { Button, Field, Popover, Switch, TextInput } from "../../shell/kit";
import { clampMixLevel, DEFAULT_MIX_SETTINGS, loadMixSettings, MIX_LEVEL_RANGES, saveMixSettings, type DubbingMixSettings, type MixLevel } from "../runOptions";

export const LEVEL_FIELDS: readonly { field: MixLevel; label: string; hint: string }[] = [
  { field: "dubDb", label: "Dub", hint: "How loud the dubbed voices are. 0 is as spoken." },
  { field: "backgroundDb", label: "Music and effects", hint: "The separated background." },
  { field: "dialogueDb", label: "Original dialogue left in", hint: "Faint original speech under the dub. -60 mutes it." },
  { field: "duckDb", label: "Original dips by", hint: "Used when the soundtrack could not be separated. Higher is quieter." },
];

/** The application's mix levels, read once and stored after every change. */
export function useMixLevels(): [DubbingMixSettings, (next: DubbingMixSettings) => void] {
  const [value, setValue] = useState(loadMixSettings);
  const change = (next: DubbingMixSettings) => {
    setValue(next);
    saveMixSettings(next);
  };
  return [value, change];
}

export interface MixLevelsPopoverProps {
  value: DubbingMixSettings;
  onChange: (next: DubbingMixSettings) => void;
  disabled?: boolean;
}

export function MixLevelsPopover({ value, onChange, disabled }: MixLevelsPopoverProps) {
  const [open, setOpen] = useState(false);
  return (
    <Popover
      open={open}
      onClose={() => setOpen(false)}
      align="end"
      className="w-72"
      trigger={
        <Button icon="tune" disabled={disabled} aria-expanded={open} onClick={() => setOpen((was) => !was)}>
          Levels
        </Button>
      }
    >
      <div className="flex flex-col gap-3 p-3">
        <div className="flex items-center justify-between gap-2 text-sm">
          <span>Keep the original soundtrack</span>
          <Switch label="Keep the original soundtrack" checked={value.keepOriginal} onChange={(keepOriginal) => onChange({ ...value, keepOriginal })} />
        </div>
        {LEVEL_FIELDS.map(({ field, label, hint }) => (
          <LevelInput key={field} field={field} label={`${label} (dB)`} hint={hint} value={value[field]} onChange={(level) => onChange({ ...value, [field]: level })} />
        ))}
        <div>
          <Button variant="ghost" size="xs" onClick={() => onChange({ ...DEFAULT_MIX_SETTINGS })}>
            Reset levels
          </Button>
        </div>
      </div>
    </Popover>
  );
}

function LevelInput({ field, label, hint, value, onChange }: { field: MixLevel; label: string; hint: string; value: number; onChange: (level: number) => void }) {
  const id = useId();
  // What is being typed, so that "-" or an empty box can stand until a number is complete.
  const [draft, setDraft] = useState(String(value));
  useEffect(() => {
    setDraft((typed) => (Number(typed) === value && typed.trim() !== "" ? typed : String(value)));
  }, [value]);
  const { min, max } = MIX_LEVEL_RANGES[field];
  return (
    <Field label={label} hint={hint} htmlFor={id}>
      <TextInput
        id={id}
        type="number"
        inputSize="sm"
        step={0.5}
        min={min}
        max={max}
        value={draft}
        onChange={(event) => {
          const text = event.target.value;
          setDraft(text);
          const number = text.trim() === "" ? Number.NaN : Number(text);
          if (Number.isFinite(number)) onChange(clampMixLevel(field, number, DEFAULT_MIX_SETTINGS[field]));
        }}
        onBlur={() => setDraft(String(value))}
      />
    </Field>
  );
}
