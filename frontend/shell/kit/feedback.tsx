import type { ReactNode } from "react";
import { cx } from "./format";
import { Icon, Spinner } from "./Icon";
import { IconButton } from "./Button";
import { TONE_BADGE, TONE_DOT, TONE_SOFT, TONE_TEXT, type Tone } from "./tones";

export const NOTICE_ICONS: Record<Tone, string> = {
  info: "info",
  success: "check_circle",
  warning: "warning",
  danger: "error",
  neutral: "info",
};

export interface NoticeProps {
  tone?: Tone;
  title?: ReactNode;
  /** Replaces the tone's icon. */
  icon?: string;
  onDismiss?: () => void;
  action?: ReactNode;
  className?: string;
  children?: ReactNode;
}

export function Notice({ tone = "info", title, icon, onDismiss, action, className, children }: NoticeProps) {
  return (
    <div role={tone === "danger" ? "alert" : "status"} className={cx("flex items-start gap-3 rounded-lg border p-3 text-sm", TONE_SOFT[tone], className)}>
      <Icon name={icon ?? NOTICE_ICONS[tone]} className={cx("text-[20px]", TONE_TEXT[tone])} />
      <div className="min-w-0 flex-1">
        {title !== undefined && <div className="font-semibold">{title}</div>}
        {children !== undefined && <div className={cx(title !== undefined && "mt-0.5")}>{children}</div>}
        {action !== undefined && <div className="mt-2">{action}</div>}
      </div>
      {onDismiss && <IconButton icon="close" label="Dismiss" size="sm" onClick={onDismiss} />}
    </div>
  );
}

export interface BadgeProps {
  tone?: Tone;
  dot?: boolean;
  shape?: "pill" | "tag";
  title?: string;
  className?: string;
  children?: ReactNode;
}

export function Badge({ tone = "neutral", dot, shape = "pill", title, className, children }: BadgeProps) {
  return (
    <span
      title={title}
      className={cx(
        "inline-flex items-center gap-1 px-2 py-0.5 text-xs font-medium",
        shape === "pill" ? "rounded-full" : "rounded-sm uppercase tracking-wide",
        TONE_BADGE[tone],
        className,
      )}
    >
      {dot && <span className={cx("h-1.5 w-1.5 rounded-full", TONE_DOT[tone])} />}
      {children}
    </span>
  );
}

export function StatusDot({ tone = "neutral", className }: { tone?: Tone; className?: string }) {
  return <span aria-hidden="true" data-tone={tone} className={cx("inline-block h-2 w-2 shrink-0 rounded-full", TONE_DOT[tone], className)} />;
}

/** The value clamped to 0..100 and rounded. */
export function progressPercent(value: number): number {
  if (!Number.isFinite(value)) return 0;
  return Math.round(Math.min(100, Math.max(0, value)));
}

export interface ProgressBarProps {
  value?: number;
  indeterminate?: boolean;
  label?: ReactNode;
  action?: ReactNode;
  className?: string;
  /** Leave the percentage out of the header (when the label says it already). */
  hideValue?: boolean;
}

export function ProgressBar({ value = 0, indeterminate, label, action, className, hideValue }: ProgressBarProps) {
  const percent = progressPercent(value);
  return (
    <div className={cx("flex flex-col gap-1", className)}>
      {(!indeterminate || label !== undefined || action !== undefined) && (
        <div className="flex items-center gap-2 text-xs text-slate-600 dark:text-slate-300">
          {!indeterminate && !hideValue && <span className="font-medium tabular-nums">{percent}%</span>}
          <span className="min-w-0 flex-1 truncate text-right">{label}</span>
          {action}
        </div>
      )}
      <div
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={indeterminate ? undefined : percent}
        className="relative h-1.5 w-full overflow-hidden rounded-full bg-slate-200 dark:bg-slate-700"
      >
        {indeterminate ? (
          <div className="absolute inset-y-0 w-1/3 animate-pulse rounded-full bg-blue-500" />
        ) : (
          <div className="h-full rounded-full bg-blue-600 transition-[width]" style={{ width: `${percent}%` }} />
        )}
      </div>
    </div>
  );
}

export interface EmptyStateProps {
  icon: string;
  title: ReactNode;
  description?: ReactNode;
  actions?: ReactNode;
  /** Fills its parent, at least 240 high. */
  fill?: boolean;
  /** Drawn as a place to drop files; `dropActive` while files are over it. */
  dropTarget?: boolean;
  dropActive?: boolean;
  className?: string;
}

export function EmptyState({ icon, title, description, actions, fill, dropTarget, dropActive, className }: EmptyStateProps) {
  const active = dropTarget && dropActive;
  return (
    <div
      className={cx(
        "flex flex-col items-center justify-center gap-2 rounded-lg p-8 text-center",
        fill && "h-full min-h-[240px] flex-1",
        dropTarget && "border-2 border-dashed",
        active ? "border-blue-500 bg-blue-50 text-blue-700 dark:bg-blue-950/40 dark:text-blue-300" : dropTarget && "border-slate-300 dark:border-slate-600",
        className,
      )}
    >
      <Icon name={active ? "download" : icon} className={cx("text-[40px]", active ? "text-blue-600" : "text-slate-400")} />
      <div className="text-base font-semibold">{active ? "Drop to add files" : title}</div>
      {!active && description !== undefined && <div className="max-w-md text-sm text-slate-500 dark:text-slate-400">{description}</div>}
      {!active && actions !== undefined && <div className="mt-2 flex flex-wrap justify-center gap-2">{actions}</div>}
    </div>
  );
}

/** Covers its parent while files are dragged over it. */
export function DropOverlay({ label = "Drop to add files" }: { label?: string }) {
  return (
    <div className="pointer-events-none absolute inset-0 z-40 flex flex-col items-center justify-center gap-2 rounded-lg border-2 border-dashed border-blue-500 bg-blue-50/90 text-blue-700 dark:bg-slate-900/90 dark:text-blue-300">
      <Icon name="download" className="text-[40px]" />
      <div className="text-base font-semibold">{label}</div>
    </div>
  );
}

/** A busy card centred over its parent; when blocking, the parent is dimmed and ignores the mouse. */
export function BusyOverlay({ message, blocking = true }: { message: ReactNode; blocking?: boolean }) {
  return (
    <div
      aria-busy="true"
      className={cx("absolute inset-0 z-40 flex items-center justify-center", blocking ? "bg-white/60 dark:bg-slate-900/60" : "pointer-events-none")}
    >
      <div className="pointer-events-auto flex items-center gap-2 rounded-lg border border-slate-200 bg-white px-4 py-3 text-sm shadow-lg dark:border-slate-700 dark:bg-slate-800">
        <Spinner className="text-[20px] text-blue-600" />
        <span>{message}</span>
      </div>
    </div>
  );
}
