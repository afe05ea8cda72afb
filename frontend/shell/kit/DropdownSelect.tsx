import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { cx } from "./format";
import { Icon } from "./Icon";
import { initialHighlight, listKey, OPEN_KEYS } from "./dropdownKeys";
import type { FieldSize } from "./inputs";

export interface DropdownOption {
  value: string;
  label: string;
  icon?: string;
  hint?: string;
  disabled?: boolean;
}

export interface DropdownSelectProps {
  value: string | null;
  onChange: (value: string) => void;
  options: readonly DropdownOption[];
  selectSize?: FieldSize;
  placeholder?: string;
  disabled?: boolean;
  /** Accessible name of the button. */
  label?: string;
  className?: string;
}

/** A list box with icons and hints, driven by mouse and keyboard. */
export function DropdownSelect({ value, onChange, options, selectSize = "md", placeholder, disabled, label, className }: DropdownSelectProps) {
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(-1);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const listRef = useRef<HTMLUListElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const listId = useId();
  const selectedIndex = options.findIndex((option) => option.value === value);
  const selected = selectedIndex >= 0 ? options[selectedIndex] : undefined;

  useEffect(() => {
    if (disabled) setOpen(false);
  }, [disabled]);

  useEffect(() => {
    if (!open || highlight < 0) return;
    const item = listRef.current?.children[highlight] as HTMLElement | undefined;
    item?.scrollIntoView?.({ block: "nearest" });
  }, [open, highlight]);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (rootRef.current && !rootRef.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [open]);

  const openList = () => {
    if (disabled || options.length === 0) return;
    setHighlight(initialHighlight(options, selectedIndex));
    setOpen(true);
  };

  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) buttonRef.current?.focus();
  };

  const choose = (index: number) => {
    const option = options[index];
    if (!option || option.disabled) return;
    onChange(option.value);
    close(true);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (!open) {
      if (OPEN_KEYS.has(event.key)) {
        event.preventDefault();
        openList();
      }
      return;
    }
    const result = listKey(event.key, options, highlight);
    if (result.kind === "none") return;
    if (event.key !== "Tab") event.preventDefault();
    if (result.kind === "move") setHighlight(result.highlight);
    else if (result.kind === "choose") choose(result.index);
    else close(result.refocus);
  };

  return (
    <div ref={rootRef} className={cx("relative w-full", className)} onKeyDown={onKeyDown}>
      <button
        ref={buttonRef}
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        aria-label={label}
        disabled={disabled}
        onClick={() => (open ? close(false) : openList())}
        className={cx(
          "flex w-full items-center gap-2 rounded-md border border-slate-300 bg-white text-left text-sm text-slate-900 focus:outline-none focus:ring-2 focus:ring-blue-500/40 disabled:cursor-not-allowed disabled:opacity-50 dark:border-slate-600 dark:bg-slate-900 dark:text-slate-100",
          // Long labels wrap onto a second line rather than being cut off.
          selectSize === "sm" ? "min-h-7 px-2 py-0.5" : "min-h-9 px-3 py-1",
        )}
      >
        {selected?.icon && <Icon name={selected.icon} className="text-[18px]" />}
        <span className={cx("min-w-0 flex-1 break-words", !selected && "text-slate-400")}>{selected ? selected.label : placeholder ?? ""}</span>
        <Icon name="expand_more" className="text-[18px] text-slate-500" />
      </button>
      {open && (
        <ul
          ref={listRef}
          id={listId}
          role="listbox"
          aria-activedescendant={highlight >= 0 ? `${listId}-${highlight}` : undefined}
          className="absolute z-50 mt-1 max-h-[288px] w-full overflow-y-auto rounded-md border border-slate-200 bg-white py-1 shadow-lg dark:border-slate-700 dark:bg-slate-800"
        >
          {options.map((option, index) => (
            <li
              key={option.value}
              id={`${listId}-${index}`}
              role="option"
              aria-selected={option.value === value}
              aria-disabled={option.disabled || undefined}
              data-highlighted={index === highlight || undefined}
              onMouseEnter={() => !option.disabled && setHighlight(index)}
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => choose(index)}
              className={cx(
                "flex cursor-pointer items-center gap-2 px-3 py-1.5 text-sm",
                option.disabled && "cursor-not-allowed opacity-50",
                index === highlight && "bg-blue-50 dark:bg-slate-700",
                option.value === value && "font-medium",
              )}
            >
              {option.icon && <Icon name={option.icon} className="text-[18px]" />}
              <span className="min-w-0 flex-1 break-words">{option.label}</span>
              {option.hint && <span className="text-xs text-slate-500 dark:text-slate-400">{option.hint}</span>}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
