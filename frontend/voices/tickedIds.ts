// Id lists edited by checkboxes keep the order in which the boxes were ticked.

/** The list with the id appended when ticked (once), or taken out when unticked. */
export function tickId(ids: readonly string[], id: string, ticked: boolean): string[] {
  const without = ids.filter((other) => other !== id);
  return ticked ? [...without, id] : without;
}
