// How the settings form reads stored values into its controls and typed text back into values.

/** Typed text as a number: an empty or unreadable field is "not a number", which the checks report. */
export function readNumberField(text: string): number {
  return text.trim() === "" ? Number.NaN : Number(text);
}

/** A stored number as the field shows it: "" for anything that is not a finite number. */
export function showNumberField(value: unknown): string {
  return typeof value === "number" && Number.isFinite(value) ? String(value) : "";
}

/** The stored value as text; anything else reads as "". */
export function textValue(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/** The stored value as an object of settings; anything else reads as no settings at all. */
export function objectValue(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}
