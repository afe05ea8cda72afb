import type { ButtonHTMLAttributes, ReactNode } from "react";
import { cx } from "./format";
import { Icon } from "./Icon";

type NativeButton = Omit<ButtonHTMLAttributes<HTMLButtonElement>, "type">;

/** A full-width option button; `selected` is its pressed state. */
export function ChoiceCard({ selected = false, className, children, ...rest }: NativeButton & { selected?: boolean }) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      className={cx(
        "flex w-full items-start gap-3 rounded-lg border p-3 text-left transition-colors disabled:cursor-not-allowed disabled:opacity-50",
        selected
          ? "border-blue-500 bg-blue-50 ring-1 ring-blue-500 dark:bg-blue-950/40"
          : "border-slate-200 bg-white hover:border-slate-300 dark:border-slate-700 dark:bg-slate-800/60",
        className,
      )}
      {...rest}
    >
      {children}
    </button>
  );
}

export interface ChoiceTileProps extends NativeButton {
  selected?: boolean;
  icon?: string;
  /** `stack`: icon above the text; `row`: icon before it. */
  layout?: "stack" | "row";
  children?: ReactNode;
}

/** A small option tile. */
export function ChoiceTile({ selected = false, icon, layout = "stack", className, children, ...rest }: ChoiceTileProps) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      className={cx(
        "flex items-center gap-1.5 rounded-md border px-2 py-1.5 text-xs font-medium transition-colors disabled:cursor-not-allowed disabled:opacity-50",
        layout === "stack" ? "flex-col justify-center" : "flex-row",
        selected
          ? "border-blue-500 bg-blue-50 text-blue-800 dark:bg-blue-950/40 dark:text-blue-200"
          : "border-slate-200 bg-white text-slate-700 hover:border-slate-300 dark:border-slate-700 dark:bg-slate-800/60 dark:text-slate-200",
        className,
      )}
      {...rest}
    >
      {icon && <Icon name={icon} className="text-[18px]" />}
      {children}
    </button>
  );
}

export const COLOUR_SWATCHES: readonly { name: string; value: string }[] = [
  { name: "White", value: "#ffffff" },
  { name: "Yellow", value: "#ffff00" },
  { name: "Cyan", value: "#00ffff" },
  { name: "Green", value: "#00ff00" },
  { name: "Orange", value: "#ff9500" },
  { name: "Red", value: "#ff0000" },
  { name: "Magenta", value: "#ff00ff" },
  { name: "Black", value: "#000000" },
];

/** Which tile a value selects: a swatch's name, "None" for null, else "Custom"; none ("") before a choice. */
export function selectedColourTile(value: string | null | undefined): string {
  if (value === undefined) return "";
  if (value === null) return "None";
  const lower = value.toLowerCase();
  return COLOUR_SWATCHES.find((swatch) => swatch.value === lower)?.name ?? "Custom";
}

export interface ColourPickerProps {
  /** undefined while nothing is chosen yet. */
  value: string | null | undefined;
  onChange: (value: string | null) => void;
  /** Adds a first tile "None" for the value null. */
  clearable?: boolean;
}

export function ColourPicker({ value, onChange, clearable }: ColourPickerProps) {
  const selected = selectedColourTile(value);
  const tile = (active: boolean) =>
    cx(
      "flex h-7 w-7 items-center justify-center rounded-md border transition-shadow",
      active ? "ring-2 ring-blue-500 ring-offset-1 dark:ring-offset-slate-900" : "border-slate-300 dark:border-slate-600",
    );
  return (
    <div className="flex flex-wrap items-center gap-1.5" role="group">
      {clearable && (
        <button type="button" title="None" aria-label="None" aria-pressed={selected === "None"} className={tile(selected === "None")} onClick={() => onChange(null)}>
          <Icon name="format_color_reset" className="text-[16px] text-slate-500" />
        </button>
      )}
      {COLOUR_SWATCHES.map((swatch) => (
        <button
          key={swatch.value}
          type="button"
          title={swatch.name}
          aria-label={swatch.name}
          aria-pressed={selected === swatch.name}
          className={tile(selected === swatch.name)}
          style={{ backgroundColor: swatch.value }}
          onClick={() => onChange(swatch.value)}
        />
      ))}
      <label title="Custom" className={cx(tile(selected === "Custom"), "relative cursor-pointer overflow-hidden")}>
        <Icon name="colorize" className="pointer-events-none text-[16px] text-slate-500" />
        <input
          type="color"
          aria-label="Custom colour"
          className="absolute inset-0 cursor-pointer opacity-0"
          value={value === null || value === undefined ? "#ffffff" : value.toLowerCase()}
          onChange={(event) => onChange(event.target.value.toLowerCase())}
        />
      </label>
    </div>
  );
}
