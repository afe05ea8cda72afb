import type { HTMLAttributes, ReactNode } from "react";
import { cx } from "./format";

export type CardPadding = "none" | "sm" | "md" | "lg";
const CARD_PADDING: Record<CardPadding, string> = { none: "", sm: "p-3", md: "p-4", lg: "p-5" };

export function Card({ padding = "md", className, children, ...rest }: HTMLAttributes<HTMLDivElement> & { padding?: CardPadding }) {
  return (
    <div className={cx("rounded-lg border border-slate-200 bg-white dark:border-slate-700 dark:bg-slate-800/60", CARD_PADDING[padding], className)} {...rest}>
      {children}
    </div>
  );
}

export interface SectionProps {
  title?: ReactNode;
  description?: ReactNode;
  /** Sits beside the title. */
  action?: ReactNode;
  className?: string;
  children?: ReactNode;
}

export function Section({ title, description, action, className, children }: SectionProps) {
  return (
    <section className={cx("flex flex-col gap-3", className)}>
      {(title !== undefined || action !== undefined) && (
        <div className="flex items-center gap-3">
          {title !== undefined && <h2 className="flex-1 text-xs font-semibold uppercase tracking-wider text-slate-500 dark:text-slate-400">{title}</h2>}
          {action}
        </div>
      )}
      {description !== undefined && <p className="-mt-2 text-sm text-slate-600 dark:text-slate-400">{description}</p>}
      {children}
    </section>
  );
}

export interface FieldProps {
  label: ReactNode;
  hint?: ReactNode;
  /** The id of the control the label names. */
  htmlFor?: string;
  className?: string;
  children: ReactNode;
}

/** A label above a control and a hint below it. */
export function Field({ label, hint, htmlFor, className, children }: FieldProps) {
  return (
    <div className={cx("flex flex-col gap-1", className)}>
      <label htmlFor={htmlFor} className="text-sm font-medium text-slate-800 dark:text-slate-200">
        {label}
      </label>
      {children}
      {hint !== undefined && <p className="text-xs text-slate-500 dark:text-slate-400">{hint}</p>}
    </div>
  );
}

export interface SettingRowProps {
  title: ReactNode;
  description?: ReactNode;
  control: ReactNode;
}

/** A setting: title and description on the left, its control on the right. */
export function SettingRow({ title, description, control }: SettingRowProps) {
  return (
    <div className="flex items-center gap-4 py-2">
      <div className="min-w-0 flex-1">
        <div className="text-sm font-medium text-slate-900 dark:text-slate-100">{title}</div>
        {description !== undefined && <div className="text-xs text-slate-500 dark:text-slate-400">{description}</div>}
      </div>
      <div className="shrink-0">{control}</div>
    </div>
  );
}
