// The Whisper models on the Speech Engines screen: size, speed, whether each is installed or
// downloading, and its download, cancel, retry and remove actions.
import { Button, Icon, ProgressBar, formatBytes } from "../shell/kit";
import { MODEL_TABLE_ROWS, hasModel, type ModelEntry } from "./catalogues";
import { isRunningStatus, type ProgressEntry } from "./store";
import { ConfirmRemoveButton } from "./ConfirmRemoveButton";

export interface WhisperModelsTableProps {
  installedModels: readonly string[];
  whisperInstalled: boolean;
  progressOf: (model: string) => ProgressEntry | null;
  onDownload: (model: string) => void;
  onCancel: (model: string) => void;
  onRemove: (model: string) => void;
}

function ModelStatus({ progress, installed }: { progress: ProgressEntry | null; installed: boolean }) {
  if (progress && isRunningStatus(progress.status)) return <ProgressBar className="w-32" value={progress.percentage} />;
  if (progress?.status === "error") {
    return (
      <span className="flex flex-col gap-0.5 text-red-700 dark:text-red-300" role="alert">
        <span className="inline-flex items-center gap-1">
          <Icon name="error" className="text-[16px]" />
          Failed
        </span>
        <span className="max-w-md text-xs [overflow-wrap:anywhere]">{progress.message}</span>
      </span>
    );
  }
  return installed ? <span className="text-emerald-700 dark:text-emerald-300">Installed</span> : <span className="text-slate-500">Not installed</span>;
}

function ModelActions({ model, progress, installed, whisperInstalled, onDownload, onCancel, onRemove }: {
  model: ModelEntry;
  progress: ProgressEntry | null;
  installed: boolean;
} & Omit<WhisperModelsTableProps, "installedModels" | "progressOf">) {
  if (progress?.status === "downloading") {
    return (
      <Button size="xs" onClick={() => onCancel(model.id)}>
        Cancel
      </Button>
    );
  }
  if (progress?.status === "error") {
    return (
      <Button size="xs" onClick={() => onDownload(model.id)}>
        Retry
      </Button>
    );
  }
  if (installed) return <ConfirmRemoveButton onRemove={() => onRemove(model.id)} />;
  return (
    <Button
      size="xs"
      variant="primary"
      disabled={!whisperInstalled || (progress !== null && isRunningStatus(progress.status))}
      title={whisperInstalled ? undefined : "Install whisper.cpp before downloading models"}
      onClick={() => onDownload(model.id)}
    >
      Download
    </Button>
  );
}

export function WhisperModelsTable(props: WhisperModelsTableProps) {
  const { installedModels, progressOf } = props;
  return (
    <table className="w-full text-left text-sm">
      <thead className="text-xs uppercase tracking-wide text-slate-500 dark:text-slate-400">
        <tr>
          {["Model", "Size", "Speed", "Status", "Actions"].map((column) => (
            <th key={column} className="px-3 py-2 font-semibold">
              {column}
            </th>
          ))}
        </tr>
      </thead>
      <tbody className="divide-y divide-slate-100 dark:divide-slate-700">
        {MODEL_TABLE_ROWS.map((model) => {
          const progress = progressOf(model.id);
          const installed = hasModel(installedModels, model.id);
          return (
            <tr key={model.id} data-testid={`model-${model.id}`}>
              <td className="px-3 py-2 font-medium">{model.label}</td>
              <td className="px-3 py-2 tabular-nums">{formatBytes(model.approxBytes)}</td>
              <td className="px-3 py-2">{model.speed}</td>
              <td className="px-3 py-2">
                <ModelStatus progress={progress} installed={installed} />
              </td>
              <td className="px-3 py-2">
                <ModelActions model={model} progress={progress} installed={installed} {...props} />
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}
