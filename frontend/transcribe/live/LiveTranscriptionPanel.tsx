// The Microphone mode of the Transcribe screen: language, model and microphone, the controls
// of the live session, the model recommendation, the recognised phrases, and copying and
// exporting them. The session itself lives in liveTranscriptionSession, so leaving the screen
// and coming back shows the same session and text.
import { useEffect, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { useDependencies } from "../../dependencies/useDependencies";
import { effectiveWhisperVariant } from "../../dependencies/whisperBuild";
import { modelLabel } from "../../dependencies/catalogues";
import { failureText } from "../../shell/bridge/bridge";
import { clipboard, dialogs } from "../../shell/bridge/pageServices";
import { writeTextAtomic } from "../../shell/atomicWrite";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter } from "../../shell/frame";
import { Button, Card, EmptyState, Notice, ProgressBar, Select, showMessage } from "../../shell/kit";
import { getTranscriptionLanguage, getTranscriptionModel, isGpuWhisperVariant } from "../../shell/settings/generalSettings";
import { exportTranscript } from "../../subtitles/subtitleExport";
import { useVocabulary } from "../vocabulary";
import { VocabularyHint } from "../VocabularyHint";
import { WhisperLanguageOptions } from "../whisperLanguages";
import { liveModelWarning, recommendLiveModel } from "./liveModels";
import {
  listeningClock,
  liveModelOptions,
  liveReadiness,
  segmentTime,
  startButton,
  startingLanguage,
  transcriptFormat,
  TRANSCRIPT_FILTERS,
  waitingLine,
} from "./livePanelModel";
import { liveTranscription, type LiveState, type LiveTranscriptionSession } from "./liveTranscriptionSession";
import { listMicrophones, type MicrophoneOption } from "./microphone";

const DEFAULT_MICROPHONE = "";
const DEFAULT_THREADS = 4;

function useGpuForRecommendation(): boolean {
  const [useGpu, setUseGpu] = useState(false);
  useEffect(() => {
    let live = true;
    effectiveWhisperVariant()
      .then((variant) => live && setUseGpu(isGpuWhisperVariant(variant)))
      .catch(() => live && setUseGpu(false));
    return () => {
      live = false;
    };
  }, []);
  return useGpu;
}

/** The microphones, read again whenever the session's status changes. */
function useMicrophones(status: LiveState["status"]): MicrophoneOption[] {
  const [microphones, setMicrophones] = useState<MicrophoneOption[]>([]);
  useEffect(() => {
    let live = true;
    void listMicrophones().then((list) => live && setMicrophones(list));
    return () => {
      live = false;
    };
  }, [status]);
  return microphones;
}

async function exportSegments(state: LiveState): Promise<void> {
  try {
    const path = await dialogs.save({ title: "Export transcript", defaultPath: "Live transcript.srt", filters: TRANSCRIPT_FILTERS });
    if (!path) return;
    await writeTextAtomic(path, exportTranscript(state.segments, transcriptFormat(path)));
  } catch (error) {
    await showMessage("Could not save the transcript", failureText(error), "error");
  }
}

async function copySegments(state: LiveState): Promise<void> {
  try {
    await clipboard.writeText(exportTranscript(state.segments, "txt"));
  } catch (error) {
    await showMessage("Could not copy the text", failureText(error), "error");
  }
}

/** What the panel uses of the session engine. */
export type LiveSessionControls = Pick<LiveTranscriptionSession, "subscribe" | "getSnapshot" | "start" | "stop" | "clear" | "dismissError">;

export interface LiveTranscriptionPanelProps {
  modeSwitch: ReactNode;
  session?: LiveSessionControls;
}

export function LiveTranscriptionPanel({ modeSwitch, session = liveTranscription }: LiveTranscriptionPanelProps) {
  const navigate = useNavigate();
  const state = useSyncExternalStore(session.subscribe, session.getSnapshot);
  const deps = useDependencies({ checkModels: true });
  const [vocabulary, setVocabulary] = useVocabulary();
  const [language, setLanguage] = useState(() => startingLanguage(getTranscriptionLanguage()));
  const [model, setModel] = useState(getTranscriptionModel);
  const [microphone, setMicrophone] = useState(DEFAULT_MICROPHONE);
  const microphones = useMicrophones(state.status);
  const useGpu = useGpuForRecommendation();
  const threads = (typeof navigator !== "undefined" && navigator.hardwareConcurrency) || DEFAULT_THREADS;

  const models = liveModelOptions(deps.installedModels);
  const modelInstalled = models.some((option) => option.value === model);
  const readiness = liveReadiness(deps.dependencies.whisper?.installed === true, deps.installedModels);
  const ready = readiness === "ready";
  const recommendation = recommendLiveModel(useGpu, threads, deps.installedModels);
  const warning = liveModelWarning(model, useGpu);
  const idle = state.status === "idle";
  const hasText = state.segments.length > 0;

  // A stored model that is not installed gives way to the recommendation, else the first installed one.
  useEffect(() => {
    if (!deps.isModelsChecked || models.length === 0 || modelInstalled) return;
    setModel(recommendation.use ?? models[0].value);
  }, [deps.isModelsChecked, models, modelInstalled, recommendation.use]);

  const button = startButton(state, ready, modelInstalled);
  const start = () => void session.start({ language, model, vocabulary, deviceId: microphone === DEFAULT_MICROPHONE ? null : microphone });

  return (
    <AppFrame nav={<Sidebar type="dashboard" />}>
      <PageHeader
        title="Transcribe"
        subtitle="Live captions from a microphone"
        actions={modeSwitch}
        toolbar={
          <>
            <div className="w-48">
              <Select selectSize="sm" aria-label="Language spoken" options={WhisperLanguageOptions} value={language} disabled={!idle} onChange={(event) => setLanguage(event.target.value)} />
            </div>
            <div className="w-48" title="Speech model. Smaller models keep up with speech better; see the recommendation below.">
              <Select
                selectSize="sm"
                aria-label="Speech model"
                options={models}
                placeholder={models.length === 0 ? "No models installed" : undefined}
                value={modelInstalled ? model : ""}
                disabled={!idle || models.length === 0}
                onChange={(event) => setModel(event.target.value)}
              />
            </div>
            <div className="w-56">
              <Select
                selectSize="sm"
                aria-label="Microphone"
                options={[{ value: DEFAULT_MICROPHONE, label: "Default microphone" }, ...microphones]}
                value={microphone}
                disabled={!idle}
                onChange={(event) => setMicrophone(event.target.value)}
              />
            </div>
            {state.status === "listening" ? (
              <Button variant="danger" icon="stop" onClick={() => void session.stop()}>
                Stop
              </Button>
            ) : (
              <Button variant="primary" icon="mic" loading={state.status === "starting"} disabled={button.disabled} title={button.tooltip} onClick={start}>
                {button.label}
              </Button>
            )}
            <Button icon="content_copy" disabled={!hasText} onClick={() => void copySegments(state)}>
              Copy text
            </Button>
            <Button icon="download" disabled={!hasText} onClick={() => void exportSegments(state)}>
              Export…
            </Button>
            <Button variant="ghost" icon="delete_sweep" disabled={!idle || !hasText} onClick={session.clear}>
              Clear
            </Button>
          </>
        }
      />
      <PageBody>
        {state.error !== null && (
          <Notice tone="danger" title="Live transcription stopped" onDismiss={session.dismissError}>
            {state.error}
          </Notice>
        )}
        {readiness === "no-whisper" && (
          <Notice tone="warning" title="Transcription not ready" action={<Button size="xs" onClick={() => navigate("/settings")}>Dependencies</Button>}>
            Live transcription needs whisper.cpp. Install it in Settings → Dependencies.
          </Notice>
        )}
        {readiness === "no-model" && (
          <Notice tone="warning" title="Transcription not ready" action={<Button size="xs" onClick={() => navigate("/settings/transcription")}>Models</Button>}>
            Download a Whisper model in Settings → Speech Engines.
          </Notice>
        )}
        {warning !== null ? (
          <Notice tone="warning" title="This model is too slow for live use">
            {warning}
          </Notice>
        ) : (
          ready && (
            <Notice
              tone={model === recommendation.ideal ? "success" : "info"}
              title={`Recommended for live: ${modelLabel(recommendation.ideal)}`}
              action={
                recommendation.use !== null && recommendation.use !== model && idle ? (
                  <Button size="xs" onClick={() => setModel(recommendation.use as string)}>
                    Use {modelLabel(recommendation.use)}
                  </Button>
                ) : recommendation.missingIdeal ? (
                  <Button size="xs" onClick={() => navigate("/settings/transcription")}>
                    Get {modelLabel(recommendation.ideal)}
                  </Button>
                ) : undefined
              }
            >
              {recommendation.reason}
              {recommendation.missingIdeal ? " It is not installed yet." : ""}
            </Notice>
          )
        )}
        <VocabularyHint value={vocabulary} onChange={setVocabulary} />
        <ListeningLines state={state} />
        <SegmentList state={state} />
      </PageBody>
      <StatusFooter
        status={state.status === "listening" ? "Listening" : ready ? "Ready" : "Setup required"}
        tone={state.status === "listening" ? "info" : ready ? "success" : "warning"}
      />
    </AppFrame>
  );
}

function ListeningLines({ state }: { state: LiveState }) {
  const waiting = waitingLine(state.waiting);
  if (state.status === "finishing") return <p className="text-sm text-slate-600 dark:text-slate-300">Finishing what was said…</p>;
  if (state.status !== "listening") return null;
  return (
    <div className="flex flex-col gap-1">
      <ProgressBar value={Math.round(state.level * 100)} label={`Listening · ${listeningClock(state.seconds)}`} />
      {waiting !== null && <p className="text-xs text-slate-500 dark:text-slate-400">{waiting}</p>}
    </div>
  );
}

function SegmentList({ state }: { state: LiveState }) {
  const endRef = useRef<HTMLLIElement>(null);
  const count = state.segments.length;
  useEffect(() => {
    endRef.current?.scrollIntoView?.({ block: "end" });
  }, [count]);
  if (count === 0) {
    if (state.error !== null) return null;
    return state.status === "listening" ? (
      <EmptyState icon="hearing" title="Listening…" description="Speak, then pause. Each phrase appears as soon as it has been written down." />
    ) : (
      <EmptyState
        icon="mic"
        title="Transcribe your voice as you speak"
        description="Press Start listening and speak. When you are done, export what was said as a subtitle file or plain text."
      />
    );
  }
  return (
    <Card padding="none">
      <ol aria-label="Transcript" className="divide-y divide-slate-100 dark:divide-slate-800">
        {state.segments.map((segment, index) => (
          <li key={segment.id} ref={index === count - 1 ? endRef : undefined} className="flex gap-3 px-4 py-2 text-sm">
            <span className="shrink-0 font-mono text-xs leading-5 text-slate-500 dark:text-slate-400">{segmentTime(segment.start)}</span>
            <span className="min-w-0 flex-1 text-slate-800 dark:text-slate-100">{segment.text}</span>
          </li>
        ))}
      </ol>
    </Card>
  );
}
