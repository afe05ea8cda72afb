// The "Export dubbed video" dialog: where the dubbed video goes, whether the original audio
// stays and which track plays first; refused while lines have no dubbed audio.
import { useState } from "react";
import { Button, Field, Modal, Notice, Select, SettingRow, Switch } from "../../shell/kit";
import { DEFAULT_EXPORT_OPTIONS, type DubExportOptions } from "../runOptions";
import { missingAudioText } from "../views";

export interface ExportDubDialogProps {
  open: boolean;
  onClose: () => void;
  onExport: (options: DubExportOptions) => void;
  /** The dub language's English name. */
  language: string;
  /** Included lines without spoken audio. */
  missing: number;
  onShowMissing: () => void;
}

export function ExportDubDialog({ open, onClose, onExport, language, missing, onShowMissing }: ExportDubDialogProps) {
  const [options, setOptions] = useState<DubExportOptions>({ ...DEFAULT_EXPORT_OPTIONS });
  const set = (fields: Partial<DubExportOptions>) => setOptions({ ...options, ...fields });
  return (
    <Modal
      open={open}
      onClose={onClose}
      size="md"
      title="Export dubbed video"
      description={`Adds the ${language} dub as an audio track. The picture is copied, not re-encoded.`}
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" icon="movie" disabled={missing > 0} onClick={() => onExport(options)}>
            Export
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-3">
        {missing > 0 && (
          <Notice
            tone="warning"
            action={
              <Button variant="secondary" size="xs" onClick={onShowMissing}>
                Show these lines
              </Button>
            }
          >
            {missingAudioText(missing)}. Choose Dub to speak them, or leave them out of the dub, then export.
          </Notice>
        )}
        <Field label="Save as" htmlFor="dub-export-output">
          <Select
            id="dub-export-output"
            value={options.output}
            onChange={(event) => set({ output: event.target.value as DubExportOptions["output"] })}
            options={[
              { value: "new-file", label: "A new file beside the video" },
              { value: "replace", label: "Replace the video" },
            ]}
          />
        </Field>
        {options.output === "replace" && (
          <Notice tone="warning">The original file is swapped for the dubbed one once it has been checked. Keep a copy if you need the original.</Notice>
        )}
        <SettingRow
          title="Keep the original audio"
          description="Both tracks stay in the file; players choose between them."
          control={<Switch label="Keep the original audio" checked={options.keepOriginalAudio} onChange={(keepOriginalAudio) => set({ keepOriginalAudio })} />}
        />
        <SettingRow
          title="Play the dub by default"
          description="Players start with the dubbed track."
          control={<Switch label="Play the dub by default" checked={options.makeDefault} onChange={(makeDefault) => set({ makeDefault })} />}
        />
      </div>
    </Modal>
  );
}
