// The Transcribe screen, in two modes. Files: the user collects media files, picks the spoken
// language and the speech model, and queues the checked files; each becomes a subtitle file
// next to it. The list, the queue and the progress live at page level, so work goes on on
// other screens. Microphone: live captions (live/LiveTranscriptionPanel).
import { useCallback, useEffect, useState, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { engineForModel, pickModel } from "../dependencies/catalogues";
import { useDependencies } from "../dependencies/useDependencies";
import { EngineInstallDialog } from "../dependencies/EngineInstallDialog";
import type { SpeechEngine } from "../dependencies/catalogues";
import { files as hostFiles } from "../shell/bridge/pageServices";
import { failureText } from "../shell/bridge/bridge";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter } from "../shell/frame";
import { useJobQueue } from "../shell/jobQueue";
import { Badge, Button, Checkbox, Notice, ProgressBar, Select, fileName, showMessage, type Tone } from "../shell/kit";
import { getTranscriptionLanguage, getTranscriptionModel, setTranscriptionLanguage, setTranscriptionModel } from "../shell/settings/generalSettings";
import { transcribeMediaList } from "../media/mediaLists";
import { showInFolder } from "../media/fileActions";
import { useMediaFileList } from "../media/useMediaFileList";
import { BatchProgressBar, MediaAddButtons, MediaFileCard, MediaListEmptyState, MediaListHeader, MediaSearchBox, RemovalDialog } from "../media/MediaListParts";
import type { VideoFile } from "../media/mediaKinds";
import { transcriptionQueue } from "./transcriptionQueue";
import { progressFraction, useTranscribeProgress, type TranscribeProgressMap } from "./transcribeProgress";
import { useFileSelection } from "./fileSelection";
import { enqueueTranscriptions, queuedTranscription, transcribeSelection } from "./transcribeFeature";
import { useVocabulary } from "./vocabulary";
import { VocabularyHint } from "./VocabularyHint";
import { isWhisperLanguage } from "./whisperLanguages";
import { TranscribeModeSwitch } from "./TranscribeModeSwitch";
import { LiveTranscriptionPanel } from "./live/LiveTranscriptionPanel";
import { initialTranscribeMode, type TranscribeMode } from "./live/livePanelModel";
import { liveTranscription } from "./live/liveTranscriptionSession";
import {
  engineInstallable,
  enqueueablePaths,
  fileChip,
  fileState,
  installOptionEngine,
  isModelInstalled,
  languageForEngine,
  languageOptions,
  languageTooltip,
  mainButton,
  modelOptions,
  reachableModel,
  runningProgress,
  screenNotices,
  type FileState,
  type ScreenNotice,
} from "./transcribeScreenModel";

const CHIP_TONE: Record<FileState["kind"], Tone> = { idle: "neutral", running: "info", queued: "neutral", done: "success", failed: "danger" };

const NOTICE_VIEW: Record<ScreenNotice["kind"], { title: string; tone: Tone; button?: { label: string; to: string } }> = {
  tools: { title: "Required tools missing", tone: "warning", button: { label: "Dependencies", to: "/settings" } },
  "no-engine": { title: "Transcription not ready", tone: "warning", button: { label: "Dependencies", to: "/settings" } },
  "no-model": { title: "Transcription not ready", tone: "warning", button: { label: "Models", to: "/settings/transcription" } },
  language: { title: "This engine does not know that language", tone: "warning" },
};

function useModelChoice(installedModels: readonly string[], modelsChecked: boolean): [string, (model: string) => void] {
  const [model, setModel] = useState(getTranscriptionModel);
  const choose = useCallback((next: string) => {
    setModel(next);
    setTranscriptionModel(next);
  }, []);
  // When the installed models change and the chosen one is gone: base, else tiny, else the first.
  useEffect(() => {
    if (!modelsChecked) return;
    const picked = pickModel(installedModels, model);
    if (picked !== null && picked !== model) choose(picked);
  }, [installedModels, modelsChecked, model, choose]);
  return [model, choose];
}

export function TranscribeScreen() {
  const [mode, setMode] = useState<TranscribeMode>(() => initialTranscribeMode(liveTranscription.getSnapshot()));
  const modeSwitch = <TranscribeModeSwitch mode={mode} onChange={setMode} />;
  return mode === "microphone" ? <LiveTranscriptionPanel modeSwitch={modeSwitch} /> : <FileTranscription modeSwitch={modeSwitch} />;
}

function FileTranscription({ modeSwitch }: { modeSwitch: ReactNode }) {
  const navigate = useNavigate();
  const deps = useDependencies({ checkModels: true });
  const view = useMediaFileList(transcribeMediaList, "transcribe", transcriptionQueue.remove);
  const snapshot = useJobQueue(transcriptionQueue);
  const progress = useTranscribeProgress();
  const checked = useFileSelection(transcribeSelection);
  const [vocabulary, setVocabulary] = useVocabulary();
  const [chosenModel, chooseModel] = useModelChoice(deps.installedModels, deps.isModelsChecked);
  const model = reachableModel(chosenModel, deps.installedModels, deps.dependencies);
  const engine = engineForModel(model);
  const [language, setLanguage] = useState(() => languageForEngine(engine, getTranscriptionLanguage(), getTranscriptionLanguage()));

  useEffect(() => {
    setLanguage((current) => languageForEngine(engine, current, getTranscriptionLanguage()));
  }, [engine]);

  const onLanguage = (code: string) => {
    setLanguage(code);
    if (isWhisperLanguage(code)) setTranscriptionLanguage(code);
  };

  const [installing, setInstalling] = useState<SpeechEngine | null>(null);
  const onModel = (value: string) => {
    const toInstall = installOptionEngine(value);
    if (toInstall) setInstalling(toInstall);
    else chooseModel(value);
  };
  const onInstalled = (installed: SpeechEngine) => {
    setInstalling(null);
    if (installed.fixedModel) chooseModel(installed.fixedModel);
  };

  const models = modelOptions(deps.installedModels, deps.dependencies);
  const modelInstalled = isModelInstalled(deps.installedModels, model);
  const missingTools = deps.isCoreDependenciesChecked ? deps.missingCoreDependencies : [];
  const whisperInstalled = deps.dependencies.whisper?.installed === true;
  const installable = {
    whisper: engineInstallable(deps.dependencies, engineForModel("base")),
    qwen: engineInstallable(deps.dependencies, engineForModel("qwen3-asr")),
  };
  const notices = screenNotices({ missingTools, engine, whisperInstalled, installedModels: deps.installedModels, language, installable });
  const setupRequired = notices.some((notice) => notice.kind !== "language") || !modelInstalled;

  const toEnqueue = enqueueablePaths(checked, view.files, snapshot);
  const busy = snapshot.running.length > 0 || snapshot.queued.length > 0;
  const button = mainButton({ enqueueable: toEnqueue.length, busy, modelInstalled, toolsMissing: missingTools.length > 0, qwenInstallable: installable.qwen });
  const start = () => enqueueTranscriptions(toEnqueue, { language, model, vocabulary });

  const currentFraction = snapshot.running.reduce((sum, key) => sum + progressFraction(progress.get(key)), 0);
  const filteredPaths = view.filteredFiles.map((file) => file.info.path);
  const checkedNames = view.files.filter((file) => checked.has(file.info.path)).map((file) => file.info.filename);

  return (
    <AppFrame nav={<Sidebar type="dashboard" />}>
      <PageHeader
        title="Transcribe"
        subtitle="Speech into subtitle files"
        actions={
          <>
            {modeSwitch}
            <MediaSearchBox value={view.searchQuery} onChange={view.setSearchQuery} />
            <MediaAddButtons view={view} />
          </>
        }
        toolbar={
          <>
            <div className="w-56" title={languageTooltip(engine)}>
              <Select selectSize="sm" aria-label="Language spoken in the video" options={languageOptions(engine)} value={language} onChange={(event) => onLanguage(event.target.value)} />
            </div>
            <div
              className="w-56"
              title={`Speech model: for Whisper, larger is more accurate and slower.${installable.qwen ? " Qwen3-ASR appears here once installed from Settings → Dependencies." : ""}`}
            >
              <Select
                selectSize="sm"
                aria-label="Speech model"
                options={models}
                placeholder={modelInstalled ? undefined : "No models installed"}
                disabled={models.length === 0}
                value={models.some((option) => option.value === model) ? model : ""}
                onChange={(event) => onModel(event.target.value)}
              />
            </div>
            <Button variant="primary" icon="graphic_eq" title={button.tooltip} disabled={button.disabled} onClick={start}>
              {button.label}
            </Button>
          </>
        }
      />
      <PageBody>
        {notices.map((notice) => {
          const look = NOTICE_VIEW[notice.kind];
          return (
            <Notice
              key={notice.kind}
              tone={look.tone}
              title={look.title}
              action={look.button && <Button size="xs" onClick={() => navigate(look.button!.to)}>{look.button.label}</Button>}
            >
              {notice.text}
            </Notice>
          );
        })}
        <BatchProgressBar
          batch={snapshot.batch}
          verbs={["Transcribing", "Transcribed"]}
          nouns={["video", "videos"]}
          running={snapshot.running.length}
          currentFraction={currentFraction}
          currentLabel={snapshot.running.length === 1 ? fileName(snapshot.running[0]) : undefined}
          stopLabel="Stop"
          onStop={transcriptionQueue.stop}
          onDismiss={transcriptionQueue.dismissBatch}
        />
        {view.filteredFiles.length > 0 && (
          <>
            <MediaListHeader
              title={`Videos · ${view.filteredFiles.length}`}
              files={view.filteredFiles}
              onRemoveAll={view.requestRemoveAll}
              extra={
                <>
                  <Button size="xs" variant="ghost" onClick={() => transcribeSelection.setChecked(filteredPaths, true)}>
                    Check all
                  </Button>
                  <Button size="xs" variant="ghost" onClick={() => transcribeSelection.setChecked(filteredPaths, false)}>
                    Uncheck all
                  </Button>
                </>
              }
            />
            {engine.vocabulary && <VocabularyHint value={vocabulary} onChange={setVocabulary} fileNames={checkedNames} />}
            <div className="flex flex-col gap-2">
              {view.filteredFiles.map((file) => (
                <TranscribeFileCard
                  key={file.info.path}
                  file={file}
                  checked={checked.has(file.info.path)}
                  state={fileState(file.info.path, snapshot)}
                  progress={progress}
                  onRemove={() => view.requestRemove(file.info.path)}
                  onRetry={() => enqueueTranscriptions([file.info.path], { language, model, vocabulary })}
                  onEdit={(output) => void openInEditor(output, navigate)}
                />
              ))}
            </div>
          </>
        )}
        <MediaListEmptyState
          view={view}
          icon="graphic_eq"
          title="Transcribe speech into subtitles"
          description="Add videos and Whisper writes a subtitle file next to each one. Drop files or a whole folder anywhere on this window."
        />
        <RemovalDialog view={view} />
        <EngineInstallDialog engine={installing} onClose={() => setInstalling(null)} onInstalled={onInstalled} />
      </PageBody>
      <StatusFooter status={setupRequired ? "Setup required" : "Ready"} tone={setupRequired ? "warning" : "success"} />
    </AppFrame>
  );
}

async function openInEditor(output: string, navigate: ReturnType<typeof useNavigate>): Promise<void> {
  try {
    await hostFiles.readText(output);
  } catch (error) {
    await showMessage("Could not open the subtitle file", failureText(error), "error");
    return;
  }
  navigate("/edit", { state: { openSubtitle: output } });
}

interface TranscribeFileCardProps {
  file: VideoFile;
  checked: boolean;
  state: FileState;
  progress: TranscribeProgressMap;
  onRemove: () => void;
  onRetry: () => void;
  onEdit: (output: string) => void;
}

function TranscribeFileCard({ file, checked, state, progress, onRemove, onRetry, onEdit }: TranscribeFileCardProps) {
  const path = file.info.path;
  const ready = file.status === "ready";
  const chip = fileChip(state);
  const job = queuedTranscription(path);
  const running = state.kind === "running" ? runningProgress(progress.get(path), engineForModel(job?.model ?? getTranscriptionModel())) : null;
  return (
    <MediaFileCard
      file={file}
      onRemove={onRemove}
      leading={
        <Checkbox
          bare
          aria-label={`Transcribe ${file.info.filename}`}
          checked={checked && ready}
          disabled={!ready}
          onChange={(event) => transcribeSelection.setChecked([path], event.target.checked)}
        />
      }
      actions={
        <>
          {chip && <Badge tone={CHIP_TONE[state.kind]}>{chip}</Badge>}
          {state.kind === "queued" && (
            <Button size="xs" variant="ghost" onClick={() => transcriptionQueue.remove(path)}>
              Unqueue
            </Button>
          )}
        </>
      }
    >
      {running ? (
        <ProgressBar
          value={running.value}
          indeterminate={running.indeterminate}
          label={running.label}
          action={
            <Button size="xs" tone="danger" icon="stop" onClick={() => transcriptionQueue.remove(path)}>
              Stop
            </Button>
          }
        />
      ) : state.kind === "done" ? (
        <div className="flex items-center gap-2 text-sm">
          <span className="min-w-0 flex-1 truncate" title={state.output}>
            Saved {fileName(state.output)}
          </span>
          <Button size="xs" icon="edit" onClick={() => onEdit(state.output)}>
            Edit
          </Button>
          <Button size="xs" icon="folder_open" onClick={() => void showInFolder(state.output)}>
            Show in folder
          </Button>
        </div>
      ) : state.kind === "failed" ? (
        <Notice tone="danger" title="Transcription failed" action={<Button size="xs" icon="refresh" onClick={onRetry}>Try again</Button>}>
          {state.error}
        </Notice>
      ) : undefined}
    </MediaFileCard>
  );
}
