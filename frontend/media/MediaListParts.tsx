// The pieces every media screen draws its list with: search box, add buttons, header, file
// card with its meta line, the empty states, the removal dialog and the batch bar.
import type { ReactNode } from "react";
import { AddButton, Button, EmptyState, Icon, IconButton, Modal, ProgressBar, TextInput, cx, formatBytes } from "../shell/kit";
import type { Batch } from "../shell/jobQueue";
import { formatDuration } from "./mediaCommands";
import { scanErrorLastLine } from "./mediaFileList";
import type { VideoFile } from "./mediaKinds";
import { batchBarView, type BatchWords } from "./batchBar";
import type { MediaFileListView } from "./useMediaFileList";

export function MediaSearchBox({ value, onChange }: { value: string; onChange: (query: string) => void }) {
  return (
    <div className="w-56">
      <TextInput inputSize="sm" icon="search" placeholder="Search files…" aria-label="Search files" value={value} onChange={(event) => onChange(event.target.value)} />
    </div>
  );
}

export function MediaAddButtons({ view, disabled }: { view: MediaFileListView; disabled?: boolean }) {
  return (
    <>
      <AddButton kind="videos" disabled={disabled} onClick={() => void view.selectFiles()} />
      <AddButton kind="folder" disabled={disabled} onClick={() => void view.selectFolder()} />
    </>
  );
}

export function MediaListHeader({ title, files, extra, onRemoveAll }: { title: ReactNode; files: readonly VideoFile[]; extra?: ReactNode; onRemoveAll: () => void }) {
  const total = files.reduce((sum, file) => sum + (file.info.size > 0 ? file.info.size : 0), 0);
  return (
    <div className="flex flex-wrap items-center gap-3">
      <h2 className="text-sm font-semibold text-slate-800 dark:text-slate-100">{title}</h2>
      {total > 0 && <span className="text-xs text-slate-500 dark:text-slate-400">{formatBytes(total)} total</span>}
      <div className="ml-auto flex items-center gap-2">
        {extra}
        <Button variant="ghost" tone="danger" size="xs" icon="delete_sweep" onClick={onRemoveAll}>
          Remove all
        </Button>
      </div>
    </div>
  );
}

/** "{size} • {duration} • {extra}" for a ready entry. */
export function fileMetaText(file: VideoFile, extra?: string): string {
  const parts = [formatBytes(file.info.size)];
  if (file.info.duration > 0) parts.push(formatDuration(file.info.duration));
  if (extra) parts.push(extra);
  return parts.join(" • ");
}

const STATUS_ICON_TONE: Record<VideoFile["status"], string> = {
  scanning: "text-slate-400",
  ready: "text-blue-600 dark:text-blue-400",
  error: "text-red-600 dark:text-red-400",
};

export interface MediaFileCardProps {
  file: VideoFile;
  metaExtra?: string;
  leading?: ReactNode;
  actions?: ReactNode;
  onRemove: () => void;
  children?: ReactNode;
}

export function MediaFileCard({ file, metaExtra, leading, actions, onRemove, children }: MediaFileCardProps) {
  let subline: string;
  if (file.status === "scanning") subline = "Reading streams…";
  else if (file.status === "error") subline = file.scanError ? `Could not read this file: ${scanErrorLastLine(file.scanError)}` : "Could not read this file.";
  else subline = fileMetaText(file, metaExtra);
  return (
    <div data-testid="media-file" data-path={file.info.path} className="rounded-lg border border-slate-200 bg-white p-3 dark:border-slate-700 dark:bg-slate-900">
      <div className="flex items-center gap-3">
        {leading}
        <Icon name="movie" className={cx("text-[22px]", STATUS_ICON_TONE[file.status])} />
        <div className="min-w-0 flex-1">
          <div className="truncate text-sm font-medium text-slate-900 dark:text-slate-100" title={file.info.path}>
            {file.info.filename}
          </div>
          <div className={cx("truncate text-xs", file.status === "error" ? "text-red-600 dark:text-red-400" : "text-slate-500 dark:text-slate-400")}>{subline}</div>
        </div>
        {actions}
        <IconButton icon="close" label="Remove file" size="sm" onClick={onRemove} />
      </div>
      {file.status === "scanning" && <ProgressBar indeterminate className="mt-2" />}
      {children !== undefined && <div className="mt-3">{children}</div>}
    </div>
  );
}

export interface MediaEmptyProps {
  view: MediaFileListView;
  icon: string;
  title: string;
  description: string;
}

/** The list's empty and no-match states; null while the list shows files. */
export function MediaListEmptyState({ view, icon, title, description }: MediaEmptyProps) {
  if (view.files.length === 0) {
    return (
      <EmptyState
        fill
        dropTarget
        dropActive={view.isDragging}
        icon={icon}
        title={title}
        description={description}
        actions={<MediaAddButtons view={view} />}
      />
    );
  }
  if (view.filteredFiles.length === 0) {
    return (
      <EmptyState
        icon="search_off"
        title="No files match your search"
        description={`Nothing in the list matches “${view.searchQuery}”.`}
        actions={<Button onClick={() => view.setSearchQuery("")}>Clear search</Button>}
      />
    );
  }
  return null;
}

export function RemovalDialog({ view }: { view: MediaFileListView }) {
  const pending = view.pendingRemoval;
  return (
    <Modal
      open={pending !== null}
      onClose={view.cancelRemoval}
      hideClose
      title={pending?.all ? "Remove these files?" : "Remove this file?"}
      footer={
        <>
          <Button onClick={view.cancelRemoval}>Keep it</Button>
          <Button variant="danger" onClick={view.confirmRemoval}>
            Remove anyway
          </Button>
        </>
      }
    >
      <p className="text-sm">This will stop the following and any progress will be lost:</p>
      <ul className="mt-2 list-disc pl-5 text-sm">
        {pending?.labels.map((label, i) => <li key={`${i}-${label}`}>{label}</li>)}
      </ul>
    </Modal>
  );
}

export interface BatchProgressBarProps extends BatchWords {
  batch: Batch | null;
  running?: number;
  currentFraction?: number;
  currentLabel?: ReactNode;
  onStop: () => void;
  onDismiss: () => void;
  stopLabel?: string;
}

export function BatchProgressBar({ batch, verbs, nouns, running = 1, currentFraction = 0, currentLabel, onStop, onDismiss, stopLabel = "Stop all" }: BatchProgressBarProps) {
  const view = batchBarView(batch, { verbs, nouns }, running, currentFraction);
  if (view.kind === "hidden") return null;
  if (view.kind === "finished") {
    return (
      <div data-testid="batch-bar" className="flex items-center gap-2 rounded-lg border border-slate-200 bg-white px-3 py-2 text-sm dark:border-slate-700 dark:bg-slate-900">
        <Icon name={view.failed ? "warning" : "check_circle"} className={view.failed ? "text-amber-600" : "text-emerald-600"} />
        <span className="flex-1">{view.text}</span>
        <Button size="xs" variant="ghost" onClick={onDismiss}>
          Dismiss
        </Button>
      </div>
    );
  }
  return (
    <div data-testid="batch-bar" className="flex flex-col gap-2 rounded-lg border border-blue-200 bg-blue-50 px-3 py-2 text-sm dark:border-blue-900 dark:bg-blue-950/30">
      <div className="flex items-center gap-2">
        <span className="flex-1 font-medium">{view.text}</span>
        <Button size="xs" tone="danger" icon="stop" onClick={onStop}>
          {stopLabel}
        </Button>
      </div>
      <ProgressBar value={view.percent} label={currentLabel} />
    </div>
  );
}
