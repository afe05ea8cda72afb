// The dialog that offers a speech engine the user picked before it is installed: what it is
// good at, its trade-off and facts, the install with its progress, and a retry after a failure.
import { useEffect } from "react";
import { Button, Modal, Notice, ProgressBar } from "../shell/kit";
import { createStore, useStore } from "../shell/store";
import { ENGINE_ADVICE, type EngineId, type SpeechEngine } from "./catalogues";
import { EngineFacts } from "./EngineFacts";
import { useEngineStatuses, type EngineStatus } from "./engineStatus";
import { useDependencies } from "./useDependencies";

// Engines whose install was started from the dialog and not yet seen finished. Kept at page
// level: "Not now" leaves the mark, so the next showing of a finished install still reports it.
const requested = createStore<ReadonlySet<EngineId>>(new Set());

function setRequested(id: EngineId, on: boolean): void {
  const next = new Set(requested.getSnapshot());
  if (on) next.add(id);
  else next.delete(id);
  requested.set(next);
}

function useRequested(id: EngineId | null): boolean {
  const current = useStore(requested);
  return id !== null && current.has(id);
}

/** Whether the install the dialog started has finished: installed, not installing, with its model listed. */
export function installFinished(status: EngineStatus, installedModels: readonly string[]): boolean {
  const model = status.engine.fixedModel;
  return status.installed && !status.installing && (model === null || installedModels.includes(model));
}

export interface EngineInstallDialogProps {
  engine: SpeechEngine | null;
  onClose: () => void;
  onInstalled: (engine: SpeechEngine) => void;
}

export function EngineInstallDialog({ engine, onClose, onInstalled }: EngineInstallDialogProps) {
  const { installedModels } = useDependencies({ checkModels: true });
  const engines = useEngineStatuses();
  const status = engine ? engines.statusOf(engine.id) : null;
  const wasRequested = useRequested(engine?.id ?? null);
  const finished = status !== null && installFinished(status, installedModels);

  useEffect(() => {
    if (engine && wasRequested && finished) {
      setRequested(engine.id, false);
      onInstalled(engine);
    }
  }, [engine, wasRequested, finished, onInstalled]);

  if (!engine || !status) return null;

  const install = () => {
    setRequested(engine.id, true);
    void engines.install(engine);
  };
  const closeControl = () => {
    setRequested(engine.id, false);
    onClose();
  };
  const failedAttempt = status.failed && !status.installing;

  const footer = status.installing ? (
    <Button onClick={() => void engines.cancel(engine)}>Cancel download</Button>
  ) : (
    <>
      <Button variant="ghost" onClick={onClose}>
        Not now
      </Button>
      <Button variant="primary" icon="download" onClick={install}>
        {failedAttempt ? "Retry" : "Install"}
      </Button>
    </>
  );

  return (
    <Modal open size="md" title={`Install ${engine.title}`} description={engine.best} footer={footer} onClose={closeControl}>
      <div className="flex flex-col gap-3 text-sm">
        <p className="text-slate-700 dark:text-slate-300">{engine.tradeoff}</p>
        <EngineFacts engine={engine} />
        <p className="text-xs text-slate-500 dark:text-slate-400">{ENGINE_ADVICE}</p>
        {status.installing && status.progress && <ProgressBar value={status.progress.percentage} label={status.progress.message || "Installing…"} />}
        {failedAttempt && (
          <Notice tone="danger" title="The install did not finish">
            {status.progress?.message}
          </Notice>
        )}
      </div>
    </Modal>
  );
}
