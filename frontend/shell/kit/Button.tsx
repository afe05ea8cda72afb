import { forwardRef, type ButtonHTMLAttributes, type ReactNode } from "react";
import { cx } from "./format";
import { Icon, Spinner } from "./Icon";

export type ButtonVariant = "primary" | "secondary" | "ghost" | "danger" | "success" | "dashed";
export type ButtonTone = "neutral" | "danger";
export type ButtonSize = "xs" | "sm" | "md" | "lg";

type NativeButton = Omit<ButtonHTMLAttributes<HTMLButtonElement>, "type">;

export interface ButtonProps extends NativeButton {
  variant?: ButtonVariant;
  /** For the secondary and ghost variants only. */
  tone?: ButtonTone;
  size?: ButtonSize;
  icon?: string;
  iconEnd?: string;
  loading?: boolean;
  fullWidth?: boolean;
  /** Lets the text wrap, left-aligned. */
  wrap?: boolean;
  type?: "button" | "submit";
}

const BUTTON_SIZE: Record<ButtonSize, string> = {
  xs: "h-6 px-2 text-xs gap-1",
  sm: "h-7 px-2.5 text-sm gap-1.5",
  md: "h-8 px-3 text-sm gap-1.5",
  lg: "h-9 px-4 text-base gap-2",
};

const ICON_SIZE: Record<ButtonSize, string> = { xs: "text-[14px]", sm: "text-[16px]", md: "text-[18px]", lg: "text-[20px]" };

const VARIANT: Record<ButtonVariant, string> = {
  primary: "bg-blue-600 text-white hover:bg-blue-700 border border-transparent",
  secondary:
    "bg-white text-slate-800 border border-slate-300 hover:bg-slate-50 dark:bg-slate-800 dark:text-slate-100 dark:border-slate-600 dark:hover:bg-slate-700",
  ghost: "bg-transparent text-slate-700 border border-transparent hover:bg-slate-100 dark:text-slate-200 dark:hover:bg-slate-800",
  danger: "bg-red-600 text-white hover:bg-red-700 border border-transparent",
  success: "bg-emerald-600 text-white hover:bg-emerald-700 border border-transparent",
  dashed:
    "bg-transparent text-slate-600 border border-dashed border-slate-400 hover:border-blue-500 hover:text-blue-600 dark:text-slate-300 dark:border-slate-500",
};

const DANGER_TONE: Partial<Record<ButtonVariant, string>> = {
  secondary: "text-red-700 dark:text-red-300",
  ghost: "text-red-700 hover:bg-red-50 dark:text-red-300 dark:hover:bg-red-950/40",
};

const DISABLED = "disabled:cursor-not-allowed disabled:opacity-50 disabled:pointer-events-none";

/** The kit's button: a plain button unless told to submit; while loading it is disabled and spins. */
export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = "secondary", tone = "neutral", size = "sm", icon, iconEnd, loading = false, fullWidth, wrap, type = "button", disabled, className, children, ...rest },
  ref,
) {
  const toneClass = tone === "danger" ? DANGER_TONE[variant] : undefined;
  return (
    <button
      ref={ref}
      type={type}
      disabled={disabled || loading}
      aria-busy={loading || undefined}
      data-variant={variant}
      data-size={size}
      className={cx(
        "inline-flex shrink-0 items-center rounded-md font-medium transition-colors focus:outline-none focus-visible:ring-2 focus-visible:ring-blue-500",
        BUTTON_SIZE[size],
        VARIANT[variant],
        toneClass,
        fullWidth && "w-full",
        wrap ? "h-auto min-h-[inherit] whitespace-normal py-1 text-left justify-start" : "justify-center whitespace-nowrap",
        DISABLED,
        className,
      )}
      {...rest}
    >
      {loading ? <Spinner className={ICON_SIZE[size]} /> : icon ? <Icon name={icon} className={ICON_SIZE[size]} /> : null}
      {children}
      {!loading && iconEnd ? <Icon name={iconEnd} className={ICON_SIZE[size]} /> : null}
    </button>
  );
});

export type IconButtonSize = "sm" | "md" | "lg";

export interface IconButtonProps extends NativeButton {
  icon: string;
  /** Accessible name, and the tooltip unless `tooltip` is given. */
  label: string;
  tooltip?: string;
  variant?: "ghost" | "secondary" | "primary";
  tone?: ButtonTone;
  size?: IconButtonSize;
  round?: boolean;
}

const ICON_BUTTON_SIZE: Record<IconButtonSize, string> = {
  sm: "h-6 w-6 text-[16px]",
  md: "h-7 w-7 text-[18px]",
  lg: "h-8 w-8 text-[20px]",
};

/** A square button holding one icon. */
export const IconButton = forwardRef<HTMLButtonElement, IconButtonProps>(function IconButton(
  { icon, label, tooltip, variant = "ghost", tone = "neutral", size = "md", round, className, disabled, ...rest },
  ref,
) {
  return (
    <button
      ref={ref}
      type="button"
      aria-label={label}
      title={tooltip ?? label}
      disabled={disabled}
      className={cx(
        "inline-flex shrink-0 items-center justify-center transition-colors focus:outline-none focus-visible:ring-2 focus-visible:ring-blue-500",
        ICON_BUTTON_SIZE[size],
        round ? "rounded-full" : "rounded-md",
        VARIANT[variant],
        tone === "danger" && (DANGER_TONE[variant] ?? ""),
        DISABLED,
        className,
      )}
      {...rest}
    >
      <Icon name={icon} />
    </button>
  );
});

/** A button drawn as underlined text. */
export function LinkButton({ className, children, ...rest }: NativeButton & { children: ReactNode }) {
  return (
    <button
      type="button"
      className={cx("inline text-blue-600 underline underline-offset-2 hover:text-blue-700 dark:text-blue-400", DISABLED, className)}
      {...rest}
    >
      {children}
    </button>
  );
}

export type AddKind = "videos" | "subtitles" | "folder" | "recordings";

export const ADD_BUTTONS: Record<AddKind, { label: string; icon: string }> = {
  videos: { label: "Add videos", icon: "video_file" },
  subtitles: { label: "Add subtitles", icon: "subtitles" },
  folder: { label: "Add folder", icon: "folder_open" },
  recordings: { label: "Add recording", icon: "audio_file" },
};

/** The add button of a media or file list. */
export function AddButton({ kind, ...rest }: Omit<ButtonProps, "icon" | "children"> & { kind: AddKind }) {
  const { label, icon } = ADD_BUTTONS[kind];
  return (
    <Button icon={icon} {...rest}>
      {label}
    </Button>
  );
}
