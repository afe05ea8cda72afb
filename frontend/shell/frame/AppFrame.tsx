import type { ReactNode } from "react";
import { cx, ExternalLink, StatusDot, type Tone } from "../kit";
import { REVIEW_URL } from "../config";

/** The whole window: the sidebar and, beside it, the page's column, which never scrolls itself. */
export function AppFrame({ nav, children }: { nav: ReactNode; children: ReactNode }) {
  return (
    <div className="flex h-full w-full overflow-hidden">
      {nav}
      <div className="flex min-w-0 flex-1 flex-col overflow-hidden">{children}</div>
    </div>
  );
}

export interface PageHeaderProps {
  title: ReactNode;
  subtitle?: ReactNode;
  actions?: ReactNode;
  /** A second row of buttons under the bar. */
  toolbar?: ReactNode;
}

export function PageHeader({ title, subtitle, actions, toolbar }: PageHeaderProps) {
  return (
    <header className="shrink-0 border-b border-slate-200 bg-white dark:border-slate-800 dark:bg-slate-900">
      {/* Nothing here is cut off or covered: when the title and its subtitle would get less than
          16rem beside the actions, the actions move to a row of their own, and a long subtitle
          (a file name has no spaces) wraps anywhere rather than running under the buttons. */}
      <div className="flex min-h-12 flex-wrap items-center gap-x-3 gap-y-1.5 px-5 py-1.5">
        <div className="flex min-w-64 flex-1 items-baseline gap-2">
          <h1 className="shrink-0 whitespace-nowrap text-base font-semibold text-slate-900 dark:text-slate-100">{title}</h1>
          {subtitle !== undefined && <span className="min-w-0 text-xs text-slate-500 [overflow-wrap:anywhere] dark:text-slate-400">{subtitle}</span>}
        </div>
        {actions !== undefined && <div className="ml-auto flex shrink-0 flex-wrap items-center justify-end gap-2">{actions}</div>}
      </div>
      {toolbar !== undefined && <div className="flex flex-wrap items-center gap-2 px-5 pb-2">{toolbar}</div>}
    </header>
  );
}

/** The scrolling area of a page. */
export function PageBody({ padding = "md", className, children }: { padding?: "md" | "none"; className?: string; children?: ReactNode }) {
  return (
    <main className={cx("min-h-0 flex-1 overflow-y-auto", padding === "md" && "flex flex-col gap-6 p-5", className)}>{children}</main>
  );
}

export interface StatusFooterProps {
  children?: ReactNode;
  status?: ReactNode;
  tone?: Tone;
}

/** The page's status bar: its text and the review link on the left, the screen's status on the right. */
export function StatusFooter({ children = "Quillora", status, tone = "neutral" }: StatusFooterProps) {
  return (
    <footer className="flex h-7 shrink-0 items-center gap-3 border-t border-slate-200 bg-slate-50 px-4 text-xs text-slate-500 dark:border-slate-800 dark:bg-slate-950 dark:text-slate-400">
      <div className="flex shrink-0 items-center gap-2">
        <span>{children}</span>
        <span>
          Do you like Quillora? <ExternalLink href={REVIEW_URL}>Leave a review.</ExternalLink>
        </span>
      </div>
      {status !== undefined && (
        <div className="ml-auto flex min-w-0 items-center gap-1.5" data-testid="footer-status">
          <StatusDot tone={tone} />
          <span className="truncate">{status}</span>
        </div>
      )}
    </footer>
  );
}
