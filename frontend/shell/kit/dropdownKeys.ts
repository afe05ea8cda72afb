// Keyboard moves of the DropdownSelect's open list: pure functions over the options, so the
// component only wires keys to them.

export interface Choosable {
  disabled?: boolean;
}

const enabled = (options: readonly Choosable[], index: number) => index >= 0 && index < options.length && !options[index].disabled;

export function firstEnabled(options: readonly Choosable[]): number {
  return options.findIndex((option) => !option.disabled);
}

export function lastEnabled(options: readonly Choosable[]): number {
  for (let i = options.length - 1; i >= 0; i--) if (!options[i].disabled) return i;
  return -1;
}

/** The option highlighted when the list opens: the selected one when it is enabled, else the first enabled. */
export function initialHighlight(options: readonly Choosable[], selected: number): number {
  return enabled(options, selected) ? selected : firstEnabled(options);
}

/** The next (step 1) or previous (step -1) enabled option; stays put at the ends and when none is enabled. */
export function stepHighlight(options: readonly Choosable[], from: number, step: 1 | -1): number {
  if (from < 0) return step === 1 ? firstEnabled(options) : lastEnabled(options);
  for (let i = from + step; i >= 0 && i < options.length; i += step) if (!options[i].disabled) return i;
  return from;
}

export type ListKeyResult =
  | { kind: "move"; highlight: number }
  | { kind: "choose"; index: number }
  | { kind: "close"; refocus: boolean }
  | { kind: "none" };

/** What a key does in the open list. */
export function listKey(key: string, options: readonly Choosable[], highlight: number): ListKeyResult {
  switch (key) {
    case "ArrowDown":
      return { kind: "move", highlight: stepHighlight(options, highlight, 1) };
    case "ArrowUp":
      return { kind: "move", highlight: stepHighlight(options, highlight, -1) };
    case "Home":
      return { kind: "move", highlight: firstEnabled(options) };
    case "End":
      return { kind: "move", highlight: lastEnabled(options) };
    case "Enter":
    case " ":
      return enabled(options, highlight) ? { kind: "choose", index: highlight } : { kind: "none" };
    case "Escape":
      return { kind: "close", refocus: true };
    case "Tab":
      return { kind: "close", refocus: false };
    default:
      return { kind: "none" };
  }
}

/** Keys that open the closed button. */
export const OPEN_KEYS: ReadonlySet<string> = new Set(["ArrowDown", "ArrowUp", "Enter", " "]);
