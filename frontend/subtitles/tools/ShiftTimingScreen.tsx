// Shift Timing: every subtitle of the file moved earlier or later by one offset.
import { useMemo, useState } from "react";
import { Button, Field, TextInput } from "../../shell/kit";
import { shiftCues } from "./cueOperations";
import { addSeconds, readSeconds } from "./shiftFields";
import { SubtitleToolFrame } from "./SubtitleToolFrame";
import { createCueToolDocument } from "./toolDocument";
import { useToolDocument } from "./useToolDocument";

const STEPS: readonly { label: string; delta: number }[] = [
  { label: "\u22121", delta: -1 },
  { label: "\u22120.5", delta: -0.5 },
  { label: "+0.5", delta: 0.5 },
  { label: "+1", delta: 1 },
];

export function ShiftTimingScreen() {
  const [document, { opened }] = useToolDocument(createCueToolDocument);
  const [offset, setOffset] = useState("0");
  const seconds = readSeconds(offset);
  const result = useMemo(() => (opened === null ? null : shiftCues(opened.document.cues, [{ range: {}, seconds }])), [opened, seconds]);

  const controls = (
    <Field
      label="Offset"
      htmlFor="shift-offset"
      hint="Seconds. Positive moves subtitles later, negative moves them earlier. Nothing is ever pushed before the start of the file."
    >
      <div className="flex flex-wrap items-center gap-2">
        <div className="w-32">
          <TextInput id="shift-offset" type="number" step={0.1} value={offset} onChange={(event) => setOffset(event.target.value)} />
        </div>
        {STEPS.map((step) => (
          <Button key={step.label} onClick={() => setOffset((typed) => addSeconds(typed, step.delta))}>
            {step.label}
          </Button>
        ))}
        <Button variant="ghost" onClick={() => setOffset("0")}>
          Reset
        </Button>
      </div>
    </Field>
  );

  return (
    <SubtitleToolFrame
      title="Shift Timing"
      subtitle="Move every subtitle earlier or later"
      icon="schedule"
      emptyText="Open an SRT, VTT or ASS file to move all of its subtitles earlier or later. Or drop one anywhere on this window."
      document={document}
      controls={controls}
      result={result}
    />
  );
}
