// One speech engine on the Speech Engines screen: its state, what it is good at, its facts,
// a running install and the actions that apply to it.
import { Badge, Button, Card, Icon, ProgressBar, cx, type Tone } from "../shell/kit";
import { ConfirmRemoveButton } from "./ConfirmRemoveButton";
import { EngineFacts } from "./EngineFacts";
import { isInstallable, type EngineStatus } from "./engineStatus";

export interface EngineCardProps {
  status: EngineStatus;
  isDefault: boolean;
  onInstall: () => void;
  onRemove: () => void;
  onCancel: () => void;
  onMakeDefault: () => void;
  /** Whisper alone: opens the Dependencies screen, where its build is chosen. */
  onManage?: () => void;
}

export function engineStateBadge(status: EngineStatus): { label: string; tone: Tone; dot: boolean } {
  if (!status.supported) return { label: "Not available on this system", tone: "neutral", dot: false };
  if (!status.installed && status.notInstallable !== null) return { label: "Not installable here", tone: "neutral", dot: false };
  if (status.ready) return { label: "Ready", tone: "success", dot: true };
  if (status.installed) return { label: "Needs a model", tone: "warning", dot: true };
  return { label: "Not installed", tone: "neutral", dot: false };
}

function EngineActions({ status, isDefault, onInstall, onRemove, onMakeDefault, onManage }: EngineCardProps) {
  const { supported, installing, installed, failed, update } = status;
  // No button that can only fail: an engine this build cannot install offers none.
  const installable = isInstallable(status);
  return (
    <div className="flex flex-wrap gap-2">
      {installable && !installing && !installed &&
        (onManage ? (
          <Button icon="tune" onClick={onManage}>
            Set up…
          </Button>
        ) : (
          <Button variant="primary" icon="download" onClick={onInstall}>
            {failed ? "Retry install" : "Install"}
          </Button>
        ))}
      {update && installable && !installing && !onManage && (
        <Button variant="primary" icon="system_update_alt" onClick={onInstall}>
          Update
        </Button>
      )}
      {installed && !isDefault && <Button onClick={onMakeDefault}>Use by default</Button>}
      {installed && onManage && (
        <Button icon="tune" onClick={onManage}>
          Manage
        </Button>
      )}
      {supported && installed && !installing && !onManage && (
        <ConfirmRemoveButton size="sm" onRemove={onRemove} />
      )}
    </div>
  );
}

export function EngineCard(props: EngineCardProps) {
  const { status, isDefault, onCancel } = props;
  const { engine, installing, progress } = status;
  const badge = engineStateBadge(status);
  return (
    <Card className={cx("flex flex-col gap-3", isDefault && "ring-2 ring-blue-500")} data-testid={`engine-${engine.id}`}>
      <div className="flex items-start gap-3">
        <div className="flex h-10 w-10 shrink-0 items-center justify-center rounded-lg bg-blue-50 text-blue-600 dark:bg-blue-950/50 dark:text-blue-300">
          <Icon name={engine.icon} className="text-[22px]" />
        </div>
        <div className="min-w-0 flex-1">
          <div className="flex flex-wrap items-center gap-1.5">
            <h3 className="text-sm font-semibold text-slate-900 dark:text-slate-100">{engine.title}</h3>
            <Badge tone={badge.tone} dot={badge.dot}>
              {badge.label}
            </Badge>
            {isDefault && <Badge tone="info">Default</Badge>}
            {status.update && <Badge tone="warning">Update available</Badge>}
          </div>
          {status.installed && status.version && <p className="truncate text-xs text-slate-500 dark:text-slate-400">{status.version}</p>}
        </div>
      </div>
      <p className="text-sm text-slate-800 dark:text-slate-200">{engine.best}</p>
      <p className="text-xs text-slate-600 dark:text-slate-400">{engine.tradeoff}</p>
      <EngineFacts engine={engine} />
      {installing && (
        <ProgressBar
          value={progress?.percentage ?? 0}
          label={progress?.message || "Installing…"}
          action={
            <Button size="xs" variant="ghost" onClick={onCancel}>
              Cancel
            </Button>
          }
        />
      )}
      {status.notInstallable !== null && (
        <p className="text-xs text-slate-600 dark:text-slate-400" data-testid={`engine-not-installable-${engine.id}`}>
          <Icon name="block" className="mr-1 align-[-3px] text-[16px]" />
          {status.notInstallable}
        </p>
      )}
      {status.failed && !installing && (
        <p role="alert" className="text-xs text-red-700 dark:text-red-300">
          {progress?.message || "The last attempt failed."}
        </p>
      )}
      <EngineActions {...props} />
    </Card>
  );
}
