// A list of checkboxes that edits a list of ids. The ids keep the order in which their boxes
// were ticked: ticking appends, unticking removes.
import { Checkbox } from "../shell/kit";

/** The list with the id appended when ticked (once), or taken out when unticked. */
export function tickId(ids: readonly string[], id: string, ticked: boolean): string[] {
  const without = ids.filter((other) => other !== id);
  return ticked ? [...without, id] : without;
}

export interface TickListProps {
  /** The entries offered, in the order shown, each labelled with its name. */
  items: readonly { id: string; name: string }[];
  ids: readonly string[];
  onChange: (change: (ids: string[]) => string[]) => void;
  className?: string;
}

export function TickList({ items, ids, onChange, className }: TickListProps) {
  return (
    <div className={className ?? "flex flex-col gap-1"}>
      {items.map((item) => (
        <Checkbox
          key={item.id}
          label={item.name}
          checked={ids.includes(item.id)}
          onChange={(event) => {
            const ticked = event.target.checked;
            onChange((current) => tickId(current, item.id, ticked));
          }}
        />
      ))}
    </div>
  );
}
