// The batch settings of the AI screens: how many subtitles go in one request and how many
// requests run at once.
import { useId } from "react";
import { Field, Select } from "../../shell/kit";

export interface BatchChoice {
  batchSize: number;
  parallelBatches: number;
}

export const BATCH_SIZE_CHOICES = [
  { value: "5", label: "5 — safest" },
  { value: "10", label: "10 — default" },
  { value: "15", label: "15 — faster" },
  { value: "20", label: "20 — fastest" },
] as const;

export const PARALLEL_BATCH_CHOICES = [
  { value: "1", label: "1 — safe" },
  { value: "3", label: "3 — default" },
  { value: "5", label: "5 — fast" },
] as const;

export interface BatchSettingsProps {
  value: BatchChoice;
  onChange: (value: BatchChoice) => void;
  disabled?: boolean;
}

export function BatchSettings({ value, onChange, disabled }: BatchSettingsProps) {
  const sizeId = useId();
  const parallelId = useId();
  return (
    <div className="grid grid-cols-2 gap-3">
      <Field label="Batch size" htmlFor={sizeId}>
        <Select
          id={sizeId}
          options={BATCH_SIZE_CHOICES}
          value={String(value.batchSize)}
          disabled={disabled}
          onChange={(event) => onChange({ ...value, batchSize: Number.parseInt(event.target.value, 10) })}
        />
      </Field>
      <Field label="Parallel batches" htmlFor={parallelId}>
        <Select
          id={parallelId}
          options={PARALLEL_BATCH_CHOICES}
          value={String(value.parallelBatches)}
          disabled={disabled}
          onChange={(event) => onChange({ ...value, parallelBatches: Number.parseInt(event.target.value, 10) })}
        />
      </Field>
    </div>
  );
}
