// One tool of the Dependencies screen: its state, version and pending update, the progress of
// a running install, a failure, and the install, reveal and remove actions.
import type { ReactNode } from "react";
import { Badge, Button, Card, Icon, IconButton, Notice, ProgressBar } from "../shell/kit";
import { cardActions, cardBadge, cardSubtitle, pendingUpdate, systemProgramLine, type ComponentState, type DependencyCardModel } from "./dependencyCards";
import { isRunningStatus, type ProgressEntry } from "./store";
import { useTwoClickConfirm } from "./useTwoClickConfirm";

export interface DependencyCardProps {
  card: DependencyCardModel;
  progress: ProgressEntry | null;
  onInstall: () => void;
  onCancel: () => void;
  onRemove: () => void;
  onReveal: () => void;
  onDismissError: () => void;
  installDisabledReason: string | null;
  children?: ReactNode;
}

function ComponentChip({ component, toolInstalled }: { component: ComponentState; toolInstalled: boolean }) {
  if (toolInstalled && !component.installed) {
    return (
      <span
        title={`${component.title} is missing from this install — reinstall to restore it`}
        className="inline-flex items-center gap-1 rounded-full bg-amber-100 px-2 py-0.5 text-xs font-medium text-amber-800 dark:bg-amber-900/60 dark:text-amber-200"
      >
        <Icon name="warning" className="text-[14px]" />
        {component.title} missing
      </span>
    );
  }
  return (
    <span
      title={`Installed together with ${component.title}`}
      className="inline-flex items-center gap-1 rounded-full bg-slate-100 px-2 py-0.5 text-xs font-medium text-slate-700 dark:bg-slate-700 dark:text-slate-200"
    >
      <Icon name={toolInstalled ? "check" : "add"} className="text-[14px]" />
      {component.title}
    </span>
  );
}

function RemoveButton({ title, disabled, onRemove }: { title: string; disabled: boolean; onRemove: () => void }) {
  const confirm = useTwoClickConfirm(onRemove);
  if (confirm.armed) {
    return (
      <Button variant="danger" size="md" aria-label={`Confirm removing ${title}`} title="Click again to remove" disabled={disabled} onClick={confirm.click}>
        Confirm
      </Button>
    );
  }
  return <IconButton icon="delete" label={`Remove ${title}`} tooltip="Remove" variant="secondary" size="lg" disabled={disabled} onClick={confirm.click} />;
}

function busyText(progress: ProgressEntry): string {
  if (progress.message) return progress.message;
  return progress.status === "extracting" ? "Extracting…" : "Downloading…";
}

function installLabel(installed: boolean, busy: boolean, update: string | null): string {
  if (!installed) return busy ? "Downloading…" : "Download & install";
  if (busy) return "Updating…";
  return update ? `Update to ${update}` : "Reinstall";
}

function CardActions({ card, busy, onInstall, onRemove, onReveal, installDisabledReason }: DependencyCardProps & { busy: boolean }) {
  const { title } = card.entry;
  if (!card.supported) {
    return (
      <Button fullWidth size="md" disabled title="Not available on this platform">
        Not available on this platform
      </Button>
    );
  }
  const actions = cardActions(card);
  const ownCopy = card.installed && !card.fromSystem;
  const install = actions.install && (
    <Button
      variant="primary"
      size="md"
      fullWidth
      icon={ownCopy ? "update" : "download"}
      loading={busy}
      disabled={installDisabledReason !== null}
      title={installDisabledReason ?? (actions.install === "install-own-copy" ? OWN_COPY_TOOLTIP : undefined)}
      onClick={onInstall}
    >
      {actions.install === "install-own-copy" ? (busy ? "Downloading…" : "Install own copy") : installLabel(ownCopy, busy, pendingUpdate(card.info))}
    </Button>
  );
  const system = systemProgramLine(card);
  // The reason says how to get a tool this build cannot install; one found on the system needs none.
  const reason = card.notInstallable && !card.fromSystem && (
    <p className="text-xs text-slate-600 dark:text-slate-400" data-testid={`not-installable-${card.entry.id}`}>
      <Icon name="block" className="mr-1 align-[-3px] text-[16px]" />
      {card.notInstallable}
    </p>
  );
  if (!actions.manageOwnCopy) {
    return (
      <>
        {system && <p className="break-all text-xs text-slate-600 dark:text-slate-400">{system}</p>}
        {reason}
        {install}
      </>
    );
  }
  return (
    <>
      {reason}
      <div className="flex items-center gap-2">
        <div className="min-w-0 flex-1">{install}</div>
        <IconButton icon="open_in_new" label={`Show ${title} files`} tooltip="Show files" variant="secondary" size="lg" onClick={onReveal} />
        <RemoveButton title={title} disabled={busy} onRemove={onRemove} />
      </div>
    </>
  );
}

const OWN_COPY_TOOLTIP = "Installs the app's own copy, which is then used instead of the system's";

export function DependencyCard(props: DependencyCardProps) {
  const { card, progress, onCancel, onDismissError, children } = props;
  const { entry } = card;
  const busy = progress !== null && isRunningStatus(progress.status);
  const failed = progress?.status === "error";
  const badge = cardBadge(card);
  return (
    <Card className="flex flex-col gap-3" data-testid={`dependency-${entry.id}`}>
      <div className="flex items-start gap-3">
        <div className="flex h-10 w-10 shrink-0 items-center justify-center rounded-lg bg-blue-50 text-blue-600 dark:bg-blue-950/50 dark:text-blue-300">
          <Icon name={entry.icon} className="text-[22px]" />
        </div>
        <div className="min-w-0 flex-1">
          <h3 className="break-words text-sm font-semibold text-slate-900 dark:text-slate-100">{entry.title}</h3>
          <p className="break-words text-xs text-slate-500 dark:text-slate-400">{cardSubtitle(card)}</p>
        </div>
        <Badge tone={badge.tone} dot>
          {badge.label}
        </Badge>
      </div>
      <div className="flex flex-wrap items-center gap-1.5">
        <Badge shape="tag" tone={entry.requirement === "required" ? "info" : "neutral"}>
          {entry.requirement === "required" ? "Required" : "Optional"}
        </Badge>
        {card.components.map((component) => (
          <ComponentChip key={component.id} component={component} toolInstalled={card.installed} />
        ))}
      </div>
      {children}
      {busy && progress && (
        <ProgressBar
          value={progress.percentage}
          label={busyText(progress)}
          action={
            progress.status === "downloading" ? (
              <Button size="xs" variant="ghost" onClick={onCancel}>
                Cancel
              </Button>
            ) : undefined
          }
        />
      )}
      {failed && (
        <Notice tone="danger" onDismiss={onDismissError}>
          {progress?.message || "The operation failed."}
        </Notice>
      )}
      <CardActions {...props} busy={busy} />
      <p className="text-xs text-slate-600 dark:text-slate-400">{entry.purpose}</p>
    </Card>
  );
}
