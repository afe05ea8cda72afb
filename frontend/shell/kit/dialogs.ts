// The kit's helpers for native message and question boxes and for opening web pages.
import { failureText } from "../bridge/bridge";
import { dialogs, opener, type MessageKind } from "../bridge/pageServices";

/** Opens the address in the system's browser; falls back to a new window without opener or referrer. */
export async function openExternal(url: string): Promise<void> {
  try {
    await opener.openUrl(url);
  } catch (error) {
    console.error("[openExternal] shell.open failed, falling back to window.open:", error);
    window.open(url, "_blank", "noopener,noreferrer");
  }
}

/** A native message box; a failure to show it is ignored. */
export async function showMessage(title: string, text: string, kind: MessageKind = "info"): Promise<void> {
  try {
    await dialogs.message(text, { title, kind });
  } catch {
    // Nothing more can be shown to the user.
  }
}

/**
 * A native question box of kind "warning": true for the OK button. When the box cannot be
 * shown the answer is false, so that a destructive action never goes ahead unasked.
 */
export async function askConfirm(title: string, text: string, okLabel: string, cancelLabel = "Cancel"): Promise<boolean> {
  try {
    return await dialogs.ask(text, { title, kind: "warning", okLabel, cancelLabel });
  } catch (error) {
    console.error("[askConfirm] The question box could not be shown:", error);
    return false;
  }
}

/** An error message box with the error's message, or the value as text. */
export function showError(title: string, error: unknown): Promise<void> {
  return showMessage(title, failureText(error), "error");
}
