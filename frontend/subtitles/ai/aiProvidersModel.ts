// What the AI Providers screen does with the key field: the checks before saving, the store
// calls, and the notices it answers with.
import { failureText } from "../../shell/bridge/bridge";
import { clearDeepSeekKey, maskSecret, saveDeepSeekKey } from "./provider";

/** Shorter keys are refused before anything is stored. */
export const MIN_KEY_LENGTH = 20;

export type KeyNotice = "invalid" | "saved";

export const KEY_NOTICES: Record<KeyNotice, { text: string; tone: "danger" | "success"; ms: number }> = {
  invalid: { text: "That key does not look valid. Check it and try again.", tone: "danger", ms: 3000 },
  saved: { text: "API key saved.", tone: "success", ms: 2000 },
};

/** Whether the field holds a key (the badge and the status line follow it). */
export function fieldHoldsKey(field: string): boolean {
  return field.trim() !== "";
}

/**
 * Saves what the field holds: a non-empty key shorter than 20 characters is refused and nothing
 * is stored; an empty field clears the stored key. Answers the notice to show.
 */
export async function saveKeyFromField(field: string): Promise<KeyNotice> {
  const key = field.trim();
  if (key !== "" && key.length < MIN_KEY_LENGTH) return "invalid";
  try {
    if (key === "") await clearDeepSeekKey();
    else await saveDeepSeekKey(key);
    return "saved";
  } catch (error) {
    console.error("Failed to save API key:", maskSecret(failureText(error), key));
    return "invalid";
  }
}

/** Clears the stored key (after the user confirmed); answers the notice to show. */
export async function clearKey(): Promise<KeyNotice> {
  try {
    await clearDeepSeekKey();
    return "saved";
  } catch (error) {
    console.error("Failed to save API key:", failureText(error));
    return "invalid";
  }
}
