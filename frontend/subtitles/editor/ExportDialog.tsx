// The dialog that chooses the format of an export.
import { ChoiceCard, Modal } from "../../shell/kit";
import type { ExportFormat } from "../subtitleExport";
import { EXPORT_CHOICES } from "./editorStore";

export interface ExportDialogProps {
  open: boolean;
  onClose: () => void;
  onChoose: (format: ExportFormat) => void;
}

export function ExportDialog({ open, onClose, onChoose }: ExportDialogProps) {
  return (
    <Modal open={open} onClose={onClose} size="md" title="Export subtitles" description="Choose an export format.">
      <div className="flex flex-col gap-2 pb-2">
        {EXPORT_CHOICES.map((choice) => (
          <ChoiceCard key={choice.format} onClick={() => onChoose(choice.format)}>
            <span className="w-10 shrink-0 font-mono text-sm font-semibold">{choice.label}</span>
            <span className="text-sm text-slate-600 dark:text-slate-300">{choice.description}</span>
          </ChoiceCard>
        ))}
      </div>
    </Modal>
  );
}
