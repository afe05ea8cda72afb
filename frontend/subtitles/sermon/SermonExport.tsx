// The export dialog of the workspace: the transcript or its translation, the formats and the
// text file's annotations, the names of the files it creates, and the export itself.
import { useState } from "react";
import { failureText } from "../../shell/bridge/bridge";
import { Button, Checkbox, Field, Modal, Notice } from "../../shell/kit";
import { exportFileNames, exportSermon, exportSource, NOTHING_TO_EXPORT, OUTDATED_EXPORT_WARNING, sourceChoiceLabel } from "./sermonExport";
import { EXPORT_FORMAT_ORDER, orderedFormats, type ExportPreferences, type SermonExportFormat, type SermonProject } from "./sermonRecords";

const FORMAT_LABELS: Record<SermonExportFormat, string> = { srt: "SRT subtitles", vtt: "WebVTT subtitles", txt: "Plain text (TXT)" };

export interface SermonExportProps {
  project: SermonProject;
  onPreferencesChange: (preferences: ExportPreferences) => void;
  onClose: () => void;
}

export function SermonExport({ project, onPreferencesChange, onClose }: SermonExportProps) {
  const [useTranslation, setUseTranslation] = useState(false);
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<{ tone: "success" | "danger"; text: string } | null>(null);
  const preferences = project.exportPreferences;
  const translation = project.translation;
  const chosenTranslation = useTranslation && translation !== null;
  const source = exportSource(project, chosenTranslation);
  const names = exportFileNames(project.title, preferences.formats, source.translationLanguage);
  const hasText = source.segments.length > 0;

  const setFormat = (format: SermonExportFormat, on: boolean) => {
    const formats = new Set(preferences.formats);
    if (on) formats.add(format);
    else formats.delete(format);
    onPreferencesChange({ ...preferences, formats: orderedFormats(formats) });
  };

  const run = async () => {
    setBusy(true);
    setOutcome(null);
    try {
      const done = await exportSermon(project, chosenTranslation, preferences);
      if (done !== null) setOutcome({ tone: "success", text: done });
    } catch (error) {
      setOutcome({ tone: "danger", text: failureText(error) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open
      size="md"
      title="Export sermon"
      onClose={onClose}
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            Close
          </Button>
          <Button variant="primary" icon="folder_open" loading={busy} disabled={!hasText || preferences.formats.length === 0} onClick={() => void run()}>
            Choose folder & export
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-4">
        {translation && (
          <Field label="Text">
            <div className="flex flex-col gap-1" role="radiogroup" aria-label="Text">
              <label className="flex items-center gap-2 text-sm">
                <input type="radio" name="sermon-export-text" checked={!chosenTranslation} onChange={() => setUseTranslation(false)} />
                {sourceChoiceLabel("original", project.sermonLanguage)}
              </label>
              <label className="flex items-center gap-2 text-sm">
                <input type="radio" name="sermon-export-text" checked={chosenTranslation} onChange={() => setUseTranslation(true)} />
                {sourceChoiceLabel("translation", translation.targetLanguage)}
              </label>
            </div>
          </Field>
        )}
        {chosenTranslation && translation.outdated && <Notice tone="warning">{OUTDATED_EXPORT_WARNING}</Notice>}
        <Field label="Formats">
          <div className="flex flex-col gap-1">
            {EXPORT_FORMAT_ORDER.map((format) => (
              <Checkbox key={format} label={FORMAT_LABELS[format]} checked={preferences.formats.includes(format)} onChange={(event) => setFormat(format, event.target.checked)} />
            ))}
          </div>
        </Field>
        {preferences.formats.includes("txt") && (
          <Field label="Text file">
            <div className="flex flex-col gap-1">
              <Checkbox
                label="Bible reference annotations"
                hint="Each reference with its time, above the words where it was cited."
                checked={preferences.includeReferenceAnnotations}
                onChange={(event) => onPreferencesChange({ ...preferences, includeReferenceAnnotations: event.target.checked })}
              />
              <Checkbox
                label="Passage text"
                hint="The verses of each reference, from the sermon's Bible translation."
                checked={preferences.includePassageText}
                disabled={!preferences.includeReferenceAnnotations}
                onChange={(event) => onPreferencesChange({ ...preferences, includePassageText: event.target.checked })}
              />
            </div>
          </Field>
        )}
        {!hasText ? (
          <Notice tone="info">{NOTHING_TO_EXPORT}</Notice>
        ) : (
          names.length > 0 && (
            <div className="text-sm">
              <div className="font-medium text-slate-800 dark:text-slate-200">Creates</div>
              <ul className="mt-1 list-disc pl-5 font-mono text-xs text-slate-600 dark:text-slate-300" aria-label="Creates">
                {names.map((name) => (
                  <li key={name}>{name}</li>
                ))}
              </ul>
            </div>
          )
        )}
        {outcome && <Notice tone={outcome.tone}>{outcome.text}</Notice>}
      </div>
    </Modal>
  );
}
