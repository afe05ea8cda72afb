import { forwardRef, useEffect, useId, useRef, type InputHTMLAttributes, type ReactNode, type SelectHTMLAttributes, type TextareaHTMLAttributes } from "react";
import { cx } from "./format";
import { Icon } from "./Icon";

export type FieldSize = "sm" | "md";

const FIELD =
  "w-full rounded-md border bg-white text-sm text-slate-900 placeholder:text-slate-400 focus:outline-none focus:ring-2 focus:ring-blue-500/40 disabled:cursor-not-allowed disabled:opacity-50 dark:bg-slate-900 dark:text-slate-100";
const BORDER = (invalid?: boolean) =>
  invalid ? "border-red-500 focus:border-red-500 dark:border-red-400" : "border-slate-300 focus:border-blue-500 dark:border-slate-600";
const HEIGHT: Record<FieldSize, string> = { sm: "h-7 px-2", md: "h-9 px-3" };

export interface TextInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "size"> {
  inputSize?: FieldSize;
  icon?: string;
  invalid?: boolean;
}

export const TextInput = forwardRef<HTMLInputElement, TextInputProps>(function TextInput(
  { inputSize = "md", icon, invalid, className, type = "text", ...rest },
  ref,
) {
  const input = (
    <input
      ref={ref}
      type={type}
      aria-invalid={invalid || undefined}
      className={cx(FIELD, BORDER(invalid), HEIGHT[inputSize], icon && "pl-8", className)}
      {...rest}
    />
  );
  if (!icon) return input;
  return (
    <div className="relative w-full">
      <Icon name={icon} className="pointer-events-none absolute left-2 top-1/2 -translate-y-1/2 text-[18px] text-slate-400" />
      {input}
    </div>
  );
});

export interface TextAreaProps extends TextareaHTMLAttributes<HTMLTextAreaElement> {
  textareaSize?: FieldSize;
  invalid?: boolean;
}

export const TextArea = forwardRef<HTMLTextAreaElement, TextAreaProps>(function TextArea({ textareaSize = "md", invalid, className, ...rest }, ref) {
  return (
    <textarea
      ref={ref}
      aria-invalid={invalid || undefined}
      className={cx(FIELD, BORDER(invalid), textareaSize === "sm" ? "px-2 py-1 text-xs" : "px-3 py-2", className)}
      {...rest}
    />
  );
});

export interface SelectOption {
  value: string;
  label: string;
  disabled?: boolean;
}

export interface SelectProps extends Omit<SelectHTMLAttributes<HTMLSelectElement>, "size"> {
  options: readonly SelectOption[];
  /** A first, disabled option with the empty value. */
  placeholder?: string;
  selectSize?: FieldSize;
}

/** The native select. */
export const Select = forwardRef<HTMLSelectElement, SelectProps>(function Select({ options, placeholder, selectSize = "md", className, ...rest }, ref) {
  return (
    <select ref={ref} className={cx("kit-select", FIELD, BORDER(false), HEIGHT[selectSize], "pr-8", className)} {...rest}>
      {placeholder !== undefined && (
        <option value="" disabled>
          {placeholder}
        </option>
      )}
      {options.map((option) => (
        <option key={option.value} value={option.value} disabled={option.disabled}>
          {option.label}
        </option>
      ))}
    </select>
  );
});

export interface SwitchProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  /** Accessible name. */
  label: string;
  disabled?: boolean;
}

export function Switch({ checked, onChange, label, disabled }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      onClick={() => onChange(!checked)}
      className={cx(
        "relative inline-flex h-5 w-9 shrink-0 items-center rounded-full transition-colors focus:outline-none focus-visible:ring-2 focus-visible:ring-blue-500 disabled:cursor-not-allowed disabled:opacity-50",
        checked ? "bg-blue-600" : "bg-slate-300 dark:bg-slate-600",
      )}
    >
      <span className={cx("inline-block h-4 w-4 rounded-full bg-white shadow transition-transform", checked ? "translate-x-[18px]" : "translate-x-0.5")} />
    </button>
  );
}

export interface CheckboxProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "type"> {
  label?: ReactNode;
  hint?: ReactNode;
  /** Draws a framed box around the checkbox and its texts. */
  boxed?: boolean;
  /** Only the box, without label layout. */
  bare?: boolean;
  indeterminate?: boolean;
}

export function Checkbox({ label, hint, boxed, bare, indeterminate = false, className, id, ...rest }: CheckboxProps) {
  const ref = useRef<HTMLInputElement>(null);
  const autoId = useId();
  const inputId = id ?? autoId;
  useEffect(() => {
    if (ref.current) ref.current.indeterminate = indeterminate;
  }, [indeterminate]);
  const box = (
    <input
      ref={ref}
      id={inputId}
      type="checkbox"
      aria-checked={indeterminate ? "mixed" : undefined}
      className={cx("h-4 w-4 shrink-0 rounded border-slate-300 accent-blue-600 disabled:opacity-50", bare && className)}
      {...rest}
    />
  );
  if (bare) return box;
  return (
    <label
      htmlFor={inputId}
      className={cx(
        "flex cursor-pointer items-start gap-2 text-sm",
        boxed && "rounded-md border border-slate-200 p-3 dark:border-slate-700",
        rest.disabled && "cursor-not-allowed opacity-60",
        className,
      )}
    >
      <span className="mt-0.5">{box}</span>
      <span className="flex flex-col">
        {label !== undefined && <span className="text-slate-800 dark:text-slate-100">{label}</span>}
        {hint !== undefined && <span className="text-xs text-slate-500 dark:text-slate-400">{hint}</span>}
      </span>
    </label>
  );
}
