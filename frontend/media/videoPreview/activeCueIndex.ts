// The cues under a point of time, for the overlay on the video: the cues sorted by start (ties
// keep their order), looked up by binary search with the running latest end beside each cue,
// so a long early cue that spans later ones is found too.
import { activeBlocksAt, blockIndexOf, type BlockIndex } from "../../subtitles/editor/blockIndex";
import { sortByStart } from "../../subtitles/editor/blockEdits";
import { cuePlainText } from "../../subtitles/formatting";
import type { SubtitleBlock } from "../../subtitles/subtitleBlock";

export class ActiveCueIndex {
  private readonly index: BlockIndex;

  constructor(cues: readonly SubtitleBlock[]) {
    this.index = blockIndexOf(sortByStart(cues));
  }

  /** The cues with start ≤ time < end, in start order. */
  at(time: number): SubtitleBlock[] {
    return activeBlocksAt(this.index, time).map((position) => this.index.blocks[position]);
  }
}

/** The cues the overlay draws at `time`: the active ones whose text is more than markup. */
export function overlayCues(index: ActiveCueIndex, time: number): SubtitleBlock[] {
  return index.at(time).filter((cue) => cuePlainText(cue.text).trim() !== "");
}

/** The overlay's text: the drawn cues' texts, one after another on their own lines. */
export const overlayText = (cues: readonly SubtitleBlock[]): string => cues.map((cue) => cue.text).join("\n");
