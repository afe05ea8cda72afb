// The editor of one Church Profile, in a dialog: name, defaults, speakers and vocabulary.
// Save writes the profile; the store's refusal (a vocabulary over the limit) shows inline.
import { useState } from "react";
import { failureText } from "../../shell/bridge/bridge";
import { getClock } from "../../shell/clock";
import { Button, Checkbox, ChoiceCard, Field, IconButton, Modal, Notice, Select, TextArea, TextInput, cx } from "../../shell/kit";
import { WhisperLanguageOptions } from "../../transcribe/whisperLanguages";
import { churchProfileStore } from "./churchProfileStore";
import { canSaveProfile, finishProfile, isVocabularyOver, vocabularyCounter, VOCABULARY_OVER_TEXT, VOCABULARY_OVER_TITLE } from "./profileEditor";
import { BIBLE_TRANSLATION_CHOICES, CLEANUP_MODES, EXPORT_FORMAT_ORDER, newSpeaker, orderedFormats, type ChurchProfile, type SermonExportFormat } from "./sermonRecords";

const FORMAT_LABELS: Record<SermonExportFormat, string> = { srt: "SRT", vtt: "VTT", txt: "TXT" };

export interface ChurchProfileEditorProps {
  profile: ChurchProfile;
  isNew: boolean;
  onClose: () => void;
}

export function ChurchProfileEditor({ profile, isNew, onClose }: ChurchProfileEditorProps) {
  const [draft, setDraft] = useState(profile);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const update = (change: Partial<ChurchProfile>) => setDraft((current) => ({ ...current, ...change }));

  const save = async () => {
    setSaving(true);
    setError(null);
    try {
      await churchProfileStore.saveProfile(finishProfile(draft, getClock().now()));
      onClose();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setSaving(false);
    }
  };

  const formats = new Set(draft.defaultExportPreferences.formats);
  const toggleFormat = (format: SermonExportFormat, on: boolean) => {
    const next = new Set(formats);
    if (on) next.add(format);
    else next.delete(format);
    update({ defaultExportPreferences: { ...draft.defaultExportPreferences, formats: orderedFormats(next) } });
  };

  return (
    <Modal
      open
      size="lg"
      onClose={onClose}
      title={isNew ? "New Church Profile" : "Edit Church Profile"}
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" loading={saving} disabled={!canSaveProfile(draft)} onClick={() => void save()}>
            Save
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-4">
        <Field label="Church name" htmlFor="church-name">
          <TextInput id="church-name" value={draft.name} autoFocus onChange={(event) => update({ name: event.target.value })} />
        </Field>
        <div className="grid grid-cols-2 gap-3">
          <Field label="Default sermon language" htmlFor="church-language">
            <Select id="church-language" value={draft.defaultLanguage} options={WhisperLanguageOptions} onChange={(event) => update({ defaultLanguage: event.target.value })} />
          </Field>
          <Field label="Default Bible translation" htmlFor="church-bible">
            <Select
              id="church-bible"
              value={draft.defaultBibleTranslationId}
              options={BIBLE_TRANSLATION_CHOICES.map((choice) => ({ value: choice.id, label: choice.name }))}
              onChange={(event) => update({ defaultBibleTranslationId: event.target.value })}
            />
          </Field>
        </div>
        <Field label="Speakers">
          <div className="flex flex-col gap-2">
            {draft.speakers.map((speaker, i) => (
              <div key={speaker.id} className="flex items-center gap-2">
                <TextInput
                  aria-label={`Speaker ${i + 1}`}
                  value={speaker.name}
                  placeholder="Speaker's name"
                  onChange={(event) => update({ speakers: draft.speakers.map((s) => (s.id === speaker.id ? { ...s, name: event.target.value } : s)) })}
                />
                <IconButton
                  icon="close"
                  label="Remove speaker"
                  onClick={() =>
                    update({
                      speakers: draft.speakers.filter((s) => s.id !== speaker.id),
                      defaultSpeakerId: draft.defaultSpeakerId === speaker.id ? null : draft.defaultSpeakerId,
                    })
                  }
                />
              </div>
            ))}
            <div>
              <Button icon="person_add" onClick={() => update({ speakers: [...draft.speakers, newSpeaker()] })}>
                Add speaker
              </Button>
            </div>
          </div>
        </Field>
        <Field label="Default speaker" htmlFor="church-default-speaker">
          <Select
            id="church-default-speaker"
            value={draft.defaultSpeakerId ?? ""}
            options={[
              { value: "", label: "No default" },
              ...draft.speakers.filter((speaker) => speaker.name.trim() !== "").map((speaker) => ({ value: speaker.id, label: speaker.name.trim() })),
            ]}
            onChange={(event) => update({ defaultSpeakerId: event.target.value === "" ? null : event.target.value })}
          />
        </Field>
        <Field label="Church vocabulary" htmlFor="church-vocabulary">
          <TextArea
            id="church-vocabulary"
            rows={4}
            value={draft.vocabulary}
            invalid={isVocabularyOver(draft.vocabulary)}
            placeholder="Names and terms the preachers use, e.g. Pastor Adeyemi, Ebenezer, Pentecost"
            onChange={(event) => update({ vocabulary: event.target.value })}
          />
          <p data-testid="vocabulary-counter" className={cx("text-right text-xs tabular-nums", isVocabularyOver(draft.vocabulary) ? "text-red-600" : "text-slate-500")}>
            {vocabularyCounter(draft.vocabulary)}
          </p>
        </Field>
        {isVocabularyOver(draft.vocabulary) && (
          <Notice tone="warning" title={VOCABULARY_OVER_TITLE}>
            {VOCABULARY_OVER_TEXT}
          </Notice>
        )}
        <Field label="Default cleanup mode">
          <div className="flex flex-col gap-2">
            {CLEANUP_MODES.map((entry) => (
              <ChoiceCard key={entry.mode} selected={draft.defaultCleanupMode === entry.mode} onClick={() => update({ defaultCleanupMode: entry.mode })}>
                <span className="flex flex-col">
                  <span className="text-sm font-medium">{entry.label}</span>
                  <span className="text-xs text-slate-500 dark:text-slate-400">{entry.description}</span>
                </span>
              </ChoiceCard>
            ))}
          </div>
        </Field>
        <Field label="Default export formats">
          <div className="flex gap-4">
            {EXPORT_FORMAT_ORDER.map((format) => (
              <Checkbox key={format} label={FORMAT_LABELS[format]} checked={formats.has(format)} onChange={(event) => toggleFormat(format, event.target.checked)} />
            ))}
          </div>
        </Field>
        {error !== null && <Notice tone="danger">{error}</Notice>}
      </div>
    </Modal>
  );
}
