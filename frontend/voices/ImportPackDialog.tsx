// Shows what a voice pack holds, asks the user to confirm the right to use its voices, and
// imports it.
import { useState } from "react";
import { Badge, Button, Checkbox, fileName, Modal, Notice } from "../shell/kit";
import { counted, voiceLibraryImport, VOICE_ORIGIN_LABELS, type ImportResult, type PackSummary } from "./voiceLibraryClient";
import { voiceLibraryStore, type VoiceLibraryStore } from "./voiceLibraryStore";
import { useLibraryChange } from "./useLibraryChange";

export interface ImportPackDialogProps {
  path: string;
  summary: PackSummary;
  onClose: () => void;
  /** Receives the sentence that tells what the import did. */
  onImported: (text: string) => void;
  store?: VoiceLibraryStore;
}

/** What an import did, in one sentence about the pack at `path`. */
export function importResultText(path: string, result: ImportResult): string {
  const parts = [
    result.voicesAdded > 0 && `${counted(result.voicesAdded, "voice")} added`,
    result.voicesUpdated > 0 && `${counted(result.voicesUpdated, "voice")} given new samples`,
    result.castsAdded > 0 && `${counted(result.castsAdded, "cast")} added`,
  ].filter((part): part is string => part !== false);
  const pack = fileName(path);
  return parts.length > 0 ? `Imported from ${pack}: ${parts.join(", ")}.` : `Everything in ${pack} was already in the library.`;
}

export function ImportPackDialog({ path, summary, onClose, onImported, store = voiceLibraryStore }: ImportPackDialogProps) {
  const [permitted, setPermitted] = useState(false);
  const { busy: importing, error, run } = useLibraryChange(store);
  const importPack = () => run(() => voiceLibraryImport(path), (result) => onImported(importResultText(path, result)));

  return (
    <Modal
      open
      onClose={onClose}
      size="lg"
      title={`Import ${fileName(path)}`}
      description="A voice already in your library keeps its name and gains the samples it did not have; the others are added."
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" icon="download" loading={importing} disabled={!permitted} onClick={() => void importPack()}>
            Import
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-4">
        <ul className="flex max-h-64 flex-col gap-1 overflow-y-auto" aria-label="Voices in the pack">
          {summary.voices.map((voice, index) => (
            <li key={index} className="flex items-center gap-2 text-sm">
              <span className="min-w-0 flex-1 truncate">{voice.name}</span>
              <Badge shape="tag" tone={voice.origin === "from-video" ? "warning" : "neutral"}>
                {VOICE_ORIGIN_LABELS[voice.origin]}
              </Badge>
              <span className="text-xs text-slate-500 dark:text-slate-400">{counted(voice.samples, "sample")}</span>
              {voice.alreadyHere && <Badge tone="info">In your library</Badge>}
            </li>
          ))}
        </ul>
        {summary.casts.length > 0 && <p className="text-sm">Casts: {summary.casts.join(", ")}</p>}
        <Notice tone="info" title="Use voices you have the right to use">
          A voice pack can come from anyone, and says itself whose voices it holds. You are responsible for having the permission of the
          people whose voices these are. Every dubbed clip carries an inaudible watermark.
        </Notice>
        <Checkbox label="I have permission to use these voices" checked={permitted} onChange={(event) => setPermitted(event.target.checked)} />
        {error !== null && <Notice tone="danger">{error}</Notice>}
      </div>
    </Modal>
  );
}
