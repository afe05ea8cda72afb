import { useEffect, useRef, type ReactNode } from "react";
import { cx } from "./format";

export interface PopoverProps {
  open: boolean;
  onClose: () => void;
  trigger: ReactNode;
  align?: "start" | "end";
  side?: "bottom" | "top";
  className?: string;
  children: ReactNode;
}

/** A floating panel beside its trigger; Escape or a press outside both closes it. */
export function Popover({ open, onClose, trigger, align = "start", side = "bottom", className, children }: PopoverProps) {
  const rootRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") closeRef.current();
    };
    const onPress = (event: MouseEvent) => {
      if (rootRef.current && !rootRef.current.contains(event.target as Node)) closeRef.current();
    };
    document.addEventListener("keydown", onKey);
    document.addEventListener("mousedown", onPress);
    return () => {
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("mousedown", onPress);
    };
  }, [open]);

  return (
    <div ref={rootRef} className="relative inline-block">
      {trigger}
      {open && (
        <div
          role="dialog"
          className={cx(
            "absolute z-50 min-w-[12rem] rounded-lg border border-slate-200 bg-white p-2 shadow-lg dark:border-slate-700 dark:bg-slate-800",
            align === "start" ? "left-0" : "right-0",
            side === "bottom" ? "top-full mt-1" : "bottom-full mb-1",
            className,
          )}
        >
          {children}
        </div>
      )}
    </div>
  );
}
