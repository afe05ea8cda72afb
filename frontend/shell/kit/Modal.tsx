import { useEffect, useId, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { cx } from "./format";
import { IconButton } from "./Button";

export type ModalSize = "sm" | "md" | "lg";

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title?: ReactNode;
  description?: ReactNode;
  footer?: ReactNode;
  size?: ModalSize;
  hideClose?: boolean;
  /** A command-palette dialog: 640 wide, near the top, the body fills it without the header. */
  palette?: boolean;
  children?: ReactNode;
}

const WIDTH: Record<ModalSize, string> = { sm: "w-[360px]", md: "w-[460px]", lg: "w-[560px]" };

/** A dialog over a dimmed, blurred backdrop; Escape and a press on the backdrop itself close it. */
export function Modal({ open, onClose, title, description, footer, size = "sm", hideClose, palette, children }: ModalProps) {
  const dialogRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const titleId = useId();
  const descriptionId = useId();

  useEffect(() => {
    if (!open) return;
    // A field inside that took the focus as it mounted (autoFocus) keeps it.
    if (!dialogRef.current?.contains(document.activeElement)) dialogRef.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.stopPropagation();
        closeRef.current();
      }
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [open]);

  if (!open) return null;
  return createPortal(
    <div
      data-testid="modal-backdrop"
      className={cx("fixed inset-0 z-[100] flex justify-center bg-slate-900/50 backdrop-blur-sm", palette ? "items-start pt-[10vh]" : "items-center")}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) closeRef.current();
      }}
    >
      <div
        ref={dialogRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby={title !== undefined && !palette ? titleId : undefined}
        aria-describedby={description !== undefined && !palette ? descriptionId : undefined}
        tabIndex={-1}
        className={cx(
          "flex max-h-[85vh] max-w-[calc(100vw-2rem)] flex-col rounded-xl border border-slate-200 bg-white text-slate-900 shadow-2xl focus:outline-none dark:border-slate-700 dark:bg-slate-900 dark:text-slate-100",
          palette ? "w-[640px]" : WIDTH[size],
        )}
      >
        {!palette && (title !== undefined || description !== undefined || !hideClose) && (
          <div className="flex items-start gap-3 px-5 pb-2 pt-4">
            <div className="min-w-0 flex-1">
              {title !== undefined && (
                <h2 id={titleId} className="text-base font-semibold">
                  {title}
                </h2>
              )}
              {description !== undefined && (
                <p id={descriptionId} className="mt-1 text-sm text-slate-600 dark:text-slate-400">
                  {description}
                </p>
              )}
            </div>
            {!hideClose && <IconButton icon="close" label="Close" size="sm" onClick={() => closeRef.current()} />}
          </div>
        )}
        <div className={cx("min-h-0 flex-1 overflow-y-auto", palette ? "" : "px-5 py-3")}>{children}</div>
        {footer !== undefined && (
          <div className="flex items-center justify-end gap-2 border-t border-slate-200 px-5 py-3 dark:border-slate-700">{footer}</div>
        )}
      </div>
    </div>,
    document.body,
  );
}
