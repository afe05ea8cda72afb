// The Speech Engines screen: the engines side by side with their state and actions, the
// default engine, the Whisper models, and the folder the models live in.
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter } from "../shell/frame";
import { Button, Notice, Section } from "../shell/kit";
import { getTranscriptionModel, setTranscriptionModel } from "../shell/settings/generalSettings";
import { engineForModel } from "./catalogues";
import { EngineCard } from "./EngineCard";
import { defaultModelFor, engineSetupLines, enginesStatusLine, useEngineStatuses } from "./engineStatus";
import { dependencyStore } from "./store";
import { useDependencies } from "./useDependencies";
import { useFolderPath } from "./useFolderPath";
import { WhisperModelsTable } from "./WhisperModelsTable";

/** Re-reads the installed models on entry and whenever the page becomes visible or the window gains focus. */
function useModelRereads(reread: () => void): void {
  useEffect(() => {
    reread();
    const onVisible = () => {
      if (document.visibilityState === "visible") reread();
    };
    document.addEventListener("visibilitychange", onVisible);
    window.addEventListener("focus", reread);
    return () => {
      document.removeEventListener("visibilitychange", onVisible);
      window.removeEventListener("focus", reread);
    };
  }, [reread]);
}

// The store logs a failed listing and keeps the previous list.
const rereadModels = (): Promise<void> => dependencyStore.refreshModels();

const rereadInBackground = () => void rereadModels();

function RefreshButton() {
  const [refreshing, setRefreshing] = useState(false);
  const refresh = async () => {
    setRefreshing(true);
    await rereadModels();
    setRefreshing(false);
  };
  return (
    <Button icon="refresh" loading={refreshing} title="Refresh model list" onClick={() => void refresh()}>
      {refreshing ? "Refreshing…" : "Refresh"}
    </Button>
  );
}

export function SpeechEnginesScreen() {
  const navigate = useNavigate();
  const deps = useDependencies({ checkModels: true });
  const engines = useEngineStatuses();
  const modelsDir = useFolderPath("get_models_dir");
  const [defaultModel, setDefaultModel] = useState(getTranscriptionModel);
  useModelRereads(rereadInBackground);

  const defaultEngine = engineForModel(defaultModel);
  const whisperInstalled = deps.whisperInfo?.installed === true;
  const setupLines = engineSetupLines(engines.statuses, whisperInstalled, deps.installedModels);
  const footer = enginesStatusLine(engines.statuses);

  const makeDefault = (model: string) => {
    setDefaultModel(model);
    setTranscriptionModel(model);
  };

  return (
    <AppFrame nav={<Sidebar type="settings" />}>
      <PageHeader title="Speech Engines" subtitle="What turns speech into subtitles" actions={<RefreshButton />} />
      <PageBody>
        {setupLines !== null && (
          <Notice tone="warning" title="Setup required">
            {setupLines.map((line) => (
              <div key={line}>{line}</div>
            ))}
          </Notice>
        )}
        <Section title="Engines" description="Pick the one that suits the speech. You can have several and choose per transcription.">
          <div className="grid grid-cols-1 gap-4 lg:grid-cols-3">
            {engines.statuses.map((status) => {
              const { engine } = status;
              const whisper = engine.id === "whisper";
              return (
                <EngineCard
                  key={engine.id}
                  status={status}
                  isDefault={engine.id === defaultEngine.id}
                  onInstall={() => void engines.install(engine)}
                  onRemove={() => void engines.remove(engine)}
                  onCancel={() => void engines.cancel(engine)}
                  onMakeDefault={() => makeDefault(defaultModelFor(engine, deps.installedModels))}
                  onManage={whisper ? () => navigate("/settings") : undefined}
                />
              );
            })}
          </div>
        </Section>
        {defaultEngine.id === "whisper" && (
          <Section title="Whisper models" description="Models for the Whisper engine. Larger is more accurate and slower.">
            <div className="overflow-x-auto rounded-lg border border-slate-200 bg-white dark:border-slate-700 dark:bg-slate-800/60">
              <WhisperModelsTable
                installedModels={deps.installedModels}
                whisperInstalled={whisperInstalled}
                progressOf={(model) => deps.getDownloadProgress(deps.modelProgressKey(model))}
                onDownload={(model) => void deps.downloadWhisperModel(model)}
                onCancel={(model) => void deps.cancelInstall(deps.modelProgressKey(model))}
                onRemove={(model) => void deps.deleteModel(model)}
              />
            </div>
          </Section>
        )}
        {modelsDir !== null && (
          <Notice tone="info" icon="folder" title="Models directory">
            <code className="block break-all rounded bg-white/60 px-2 py-1 font-mono text-xs dark:bg-slate-900/60">{modelsDir}</code>
            <p className="mt-1">Model files (ggml-*.bin) must live in this directory.</p>
          </Notice>
        )}
      </PageBody>
      <StatusFooter status={footer.text} tone={footer.tone} />
    </AppFrame>
  );
}
