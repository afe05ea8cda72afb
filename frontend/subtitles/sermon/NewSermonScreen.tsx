// New Sermon: the recording, the Church Profile and what it presets (speaker, language,
// clean-up mode), the transcription model and the profile's vocabulary; "Create Sermon" saves
// the project and opens its workspace.
import { useEffect, useState, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { pickModel, usableModels } from "../../dependencies/catalogues";
import { useDependencies } from "../../dependencies/useDependencies";
import { scanVideoFile } from "../../media/mediaCommands";
import { failureText } from "../../shell/bridge/bridge";
import { dialogs } from "../../shell/bridge/pageServices";
import { getClock } from "../../shell/clock";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter } from "../../shell/frame";
import { Button, Card, ChoiceCard, EmptyState, Notice, Select, Spinner, TextArea, fileName } from "../../shell/kit";
import { getTranscriptionModel } from "../../shell/settings/generalSettings";
import { WhisperLanguageOptions } from "../../transcribe/whisperLanguages";
import { churchProfileStore } from "./churchProfileStore";
import { buildSermonProject, choicesForProfile, modelLanguageWarning, recordingMinutes, vocabularyNote, type Recording, type SermonChoices } from "./newSermon";
import { sermonProjectStore } from "./sermonProjectStore";
import { CLEANUP_MODES, churchDisplayName, RECORDING_FILTER, type ChurchProfile } from "./sermonRecords";
import { useLoaded } from "./useLoaded";

function Step({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-2">
      <h2 className="text-sm font-semibold text-slate-800 dark:text-slate-100">{title}</h2>
      {children}
    </section>
  );
}

function Frame({ children }: { children: ReactNode }) {
  return (
    <AppFrame nav={<Sidebar type="sermon" />}>
      <PageHeader title="New Sermon" />
      <PageBody>{children}</PageBody>
      <StatusFooter />
    </AppFrame>
  );
}

export function NewSermonScreen() {
  const navigate = useNavigate();
  const profiles = useLoaded(churchProfileStore.listProfiles, []);
  if (profiles.status === "loading")
    return (
      <Frame>
        <div className="flex items-center gap-2 text-sm text-slate-500">
          <Spinner /> Loading Church Profiles…
        </div>
      </Frame>
    );
  if (profiles.status === "failed")
    return (
      <Frame>
        <Notice tone="danger">Could not load Church Profiles: {profiles.reason}</Notice>
      </Frame>
    );
  if (profiles.value.length === 0)
    return (
      <Frame>
        <EmptyState
          fill
          icon="groups"
          title="Create a Church Profile first"
          description="A Church Profile holds the speakers, vocabulary, and defaults a sermon uses."
          actions={
            <Button variant="primary" icon="add" onClick={() => navigate("/sermon/profiles")}>
              New Church Profile
            </Button>
          }
        />
      </Frame>
    );
  return (
    <Frame>
      <NewSermonForm profiles={profiles.value} />
    </Frame>
  );
}

function NewSermonForm({ profiles }: { profiles: ChurchProfile[] }) {
  const navigate = useNavigate();
  const deps = useDependencies({ checkModels: true });
  const models = usableModels(deps.installedModels);
  const [recording, setRecording] = useState<Recording | null>(null);
  const [probing, setProbing] = useState(false);
  const [profileId, setProfileId] = useState(profiles[0].id);
  const profile = profiles.find((candidate) => candidate.id === profileId) ?? profiles[0];
  const [choices, setChoices] = useState<SermonChoices>(() => choicesForProfile(profiles[0]));
  const [model, setModel] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const [error, setError] = useState<string | null>(null);

  // The stored default model once the installed ones are known; a model that went away is replaced.
  useEffect(() => {
    if (!deps.isModelsChecked) return;
    setModel((current) => pickModel(deps.installedModels, current ?? getTranscriptionModel()));
  }, [deps.isModelsChecked, deps.installedModels]);

  const chooseRecording = async () => {
    setError(null);
    let chosen: string[] | null;
    try {
      chosen = await dialogs.open({ title: "Select recording", filters: [RECORDING_FILTER] });
    } catch (failure) {
      setError(failureText(failure));
      return;
    }
    const path = chosen?.[0];
    if (!path) return;
    setRecording({ path, filename: fileName(path), durationSeconds: null });
    setProbing(true);
    try {
      const probed = await scanVideoFile(path);
      const duration = probed.info.duration;
      setRecording({ path, filename: fileName(path), durationSeconds: typeof duration === "number" && Number.isFinite(duration) && duration > 0 ? duration : null });
    } catch {
      // A recording that cannot be probed is still usable; its length stays unknown.
    } finally {
      setProbing(false);
    }
  };

  const chooseProfile = (id: string) => {
    const next = profiles.find((candidate) => candidate.id === id);
    if (!next) return;
    setProfileId(id);
    setChoices(choicesForProfile(next));
  };

  const create = async () => {
    if (!recording || !model) return;
    setCreating(true);
    setError(null);
    try {
      const project = buildSermonProject(recording, profile, choices, model, getClock().now());
      await sermonProjectStore.saveProject(project);
      navigate(`/sermon/${project.id}`);
    } catch (failure) {
      setError(failureText(failure));
      setCreating(false);
    }
  };

  const warning = model ? modelLanguageWarning(model, choices.language) : null;
  const speakers = profile.speakers.filter((speaker) => speaker.name.trim() !== "");

  return (
    <Card padding="lg" className="mx-auto flex w-full max-w-2xl flex-col gap-5">
      <Step title="1. Recording">
        <div className="flex items-center gap-3">
          <Button icon="audio_file" onClick={() => void chooseRecording()}>
            {recording ? "Change" : "Select recording"}
          </Button>
          {recording && (
            <span className="min-w-0 truncate text-sm text-slate-700 dark:text-slate-200" title={recording.path}>
              {recording.filename}
              {probing ? " …" : recording.durationSeconds !== null ? ` · ${recordingMinutes(recording.durationSeconds)}` : ""}
            </span>
          )}
        </div>
      </Step>
      <Step title="2. Church Profile">
        <Select
          aria-label="Church Profile"
          value={profile.id}
          options={profiles.map((candidate) => ({ value: candidate.id, label: churchDisplayName(candidate) }))}
          onChange={(event) => chooseProfile(event.target.value)}
        />
      </Step>
      <Step title="3. Speaker">
        <Select
          aria-label="Speaker"
          value={choices.speakerId ?? ""}
          options={[{ value: "", label: "No speaker" }, ...speakers.map((speaker) => ({ value: speaker.id, label: speaker.name }))]}
          onChange={(event) => setChoices({ ...choices, speakerId: event.target.value === "" ? null : event.target.value })}
        />
      </Step>
      <Step title="4. Sermon language">
        <Select aria-label="Sermon language" value={choices.language} options={WhisperLanguageOptions} onChange={(event) => setChoices({ ...choices, language: event.target.value })} />
      </Step>
      <Step title="5. Transcription model">
        {!deps.isModelsChecked ? (
          <div className="flex items-center gap-2 text-sm text-slate-500">
            <Spinner /> Looking for installed models…
          </div>
        ) : models.length === 0 ? (
          <Notice tone="warning" action={<Button onClick={() => navigate("/settings/transcription")}>Speech Engines</Button>}>
            No transcription model is installed. Download one in Settings → Speech Engines.
          </Notice>
        ) : (
          <Select aria-label="Transcription model" value={model ?? ""} options={models.map((entry) => ({ value: entry.id, label: entry.label }))} onChange={(event) => setModel(event.target.value)} />
        )}
        {warning && <Notice tone="warning">{warning}</Notice>}
      </Step>
      <Step title="6. Vocabulary">
        <TextArea aria-label="Vocabulary" rows={3} readOnly value={profile.vocabulary} placeholder="This Church Profile has no vocabulary." />
        {model && <p className="text-xs text-slate-500 dark:text-slate-400">{vocabularyNote(model)}</p>}
      </Step>
      <Step title="7. Cleanup mode">
        <div className="flex flex-col gap-2">
          {CLEANUP_MODES.map((entry) => (
            <ChoiceCard key={entry.mode} selected={choices.cleanupMode === entry.mode} onClick={() => setChoices({ ...choices, cleanupMode: entry.mode })}>
              <span className="flex flex-col">
                <span className="text-sm font-medium">{entry.label}</span>
                <span className="text-xs text-slate-500 dark:text-slate-400">{entry.description}</span>
              </span>
            </ChoiceCard>
          ))}
        </div>
      </Step>
      {error !== null && <Notice tone="danger">{error}</Notice>}
      <div className="flex justify-end">
        <Button variant="primary" size="md" icon="add" loading={creating} disabled={!recording || models.length === 0 || !model} onClick={() => void create()}>
          Create Sermon
        </Button>
      </div>
    </Card>
  );
}
