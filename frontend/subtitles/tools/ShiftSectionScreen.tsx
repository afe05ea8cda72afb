// Shift a Section: ranges of subtitles, each moved by its own number of seconds.
import { useMemo, useState } from "react";
import { Button, IconButton, TextInput } from "../../shell/kit";
import type { Cue } from "../cueDocument";
import { shiftCues } from "./cueOperations";
import { rangeSpan, sectionRange, sectionShifts, type SectionRange } from "./shiftFields";
import { SubtitleToolFrame } from "./SubtitleToolFrame";
import { createCueToolDocument } from "./toolDocument";
import { useToolDocument } from "./useToolDocument";

let nextRangeId = 1;
const newRange = (): SectionRange => ({ id: nextRangeId++, first: "", last: "", seconds: "0" });

export function ShiftSectionScreen() {
  const [document, { opened }] = useToolDocument(createCueToolDocument);
  const [ranges, setRanges] = useState<SectionRange[]>(() => [newRange()]);
  const cues = opened?.document.cues ?? null;
  const result = useMemo(() => (cues === null ? null : shiftCues(cues, sectionShifts(ranges))), [cues, ranges]);

  const change = (id: number, field: "first" | "last" | "seconds", value: string) =>
    setRanges((list) => list.map((range) => (range.id === id ? { ...range, [field]: value } : range)));

  const controls = (
    <div className="flex flex-col gap-3">
      {ranges.map((range, i) => (
        <RangeRow
          key={range.id}
          position={i + 1}
          range={range}
          cues={cues ?? []}
          onChange={(field, value) => change(range.id, field, value)}
          onRemove={ranges.length > 1 ? () => setRanges((list) => list.filter((other) => other.id !== range.id)) : undefined}
        />
      ))}
      <div>
        <Button variant="dashed" icon="add" onClick={() => setRanges((list) => [...list, newRange()])}>
          Add another range
        </Button>
      </div>
      <p className="text-xs text-slate-500 dark:text-slate-400">
        Leave a number blank for the start or the end of the file. A subtitle covered by more than one range takes the first one, so the ranges nearest the top win.
      </p>
    </div>
  );

  return (
    <SubtitleToolFrame
      title="Shift a Section"
      subtitle="Move some subtitles and leave the rest where they are"
      icon="timeline"
      emptyText="Open an SRT, VTT or ASS file to move one part of it, such as everything after a cut. Or drop one anywhere on this window."
      document={document}
      controls={controls}
      result={result}
    />
  );
}

interface RangeRowProps {
  position: number;
  range: SectionRange;
  cues: readonly Cue[];
  onChange: (field: "first" | "last" | "seconds", value: string) => void;
  onRemove?: () => void;
}

function RangeRow({ position, range, cues, onChange, onRemove }: RangeRowProps) {
  const field = (label: string, key: "first" | "last" | "seconds", placeholder: string, step?: number) => (
    <label className="flex flex-col gap-1 text-xs text-slate-600 dark:text-slate-300">
      {label}
      <div className="w-28">
        <TextInput type="number" inputSize="sm" step={step} placeholder={placeholder} aria-label={`${label} (range ${position})`} value={range[key]} onChange={(event) => onChange(key, event.target.value)} />
      </div>
    </label>
  );
  return (
    <div className="flex flex-wrap items-end gap-3 rounded-md border border-slate-200 p-3 dark:border-slate-700" data-testid="section-range">
      {field("From subtitle", "first", "Start")}
      {field("To subtitle", "last", "End")}
      {field("Shift (seconds)", "seconds", "0", 0.1)}
      <div className="min-w-0 flex-1 pb-1.5 text-sm text-slate-600 dark:text-slate-300">{rangeSpan(cues, sectionRange(range))}</div>
      {onRemove && <IconButton icon="delete" label="Remove this range" onClick={onRemove} />}
    </div>
  );
}
