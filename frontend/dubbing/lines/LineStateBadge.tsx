// A line's state as a badge with its hint; "Left out" for a line left out of the dub.
import { Badge } from "../../shell/kit";
import type { LineState } from "../generation";
import { LINE_STATE_DISPLAY } from "../views";

export function LineStateBadge({ state, excluded }: { state: LineState; excluded?: boolean }) {
  if (excluded) return <Badge title="Left out of the dub">Left out</Badge>;
  const { label, tone, hint } = LINE_STATE_DISPLAY[state];
  return (
    <Badge tone={tone} dot title={hint}>
      {label}
    </Badge>
  );
}
