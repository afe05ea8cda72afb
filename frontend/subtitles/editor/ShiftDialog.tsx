// The dialog that moves the selected blocks by a typed signed offset.
import { useId, useState, type FormEvent } from "react";
import { Button, Field, Modal, TextInput } from "../../shell/kit";
import { parseSignedOffset } from "../subtitleTimes";

export interface ShiftDialogProps {
  open: boolean;
  count: number;
  onClose: () => void;
  onShift: (seconds: number) => void;
}

export const shiftDialogTitle = (count: number): string => `Shift ${count} ${count === 1 ? "subtitle" : "subtitles"}`;

export function ShiftDialog({ open, count, onClose, onShift }: ShiftDialogProps) {
  const [typed, setTyped] = useState("");
  const inputId = useId();
  const offset = parseSignedOffset(typed);
  const close = () => {
    setTyped("");
    onClose();
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (offset === null) return;
    onShift(offset);
    close();
  };
  return (
    <Modal
      open={open}
      onClose={close}
      size="md"
      title={shiftDialogTitle(count)}
      description="Move the selected subtitles earlier or later, keeping their spacing."
      footer={
        <>
          <Button variant="ghost" onClick={close}>
            Cancel
          </Button>
          <Button variant="primary" type="submit" form={`${inputId}-form`} disabled={offset === null}>
            Shift
          </Button>
        </>
      }
    >
      <form id={`${inputId}-form`} onSubmit={submit}>
        <Field label="Offset" htmlFor={inputId} hint="Seconds or a timestamp; a minus sign moves them earlier. Nothing moves before 0:00. Alt+←/→ nudges by 0.1 s, with Shift by 1 s.">
          <TextInput
            id={inputId}
            autoFocus
            value={typed}
            invalid={typed.trim() !== "" && offset === null}
            placeholder="+1.5  or  -0:00:02,500"
            onChange={(event) => setTyped(event.target.value)}
          />
        </Field>
      </form>
    </Modal>
  );
}
