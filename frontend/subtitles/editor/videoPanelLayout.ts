// Where the editor's video panel goes. Beside the table it takes 42 % of the width, at least
// 240 px, as long as the table keeps room for a readable Text column; a narrower window puts
// the panel under the table, above the timeline, over the whole width.

/**
 * The table's fixed columns, gaps and row padding (`BLOCK_COLUMNS` in BlockRow.tsx: 3.5, 8, 8
 * and 6 rem, four gaps of 0.25 rem, 0.75 rem each side).
 */
const FIXED_COLUMNS_WIDTH = 448;
/** The least width of the Text column: about 34 characters of the cell's type. */
export const TEXT_COLUMN_MIN_WIDTH = 240;
export const TABLE_MIN_WIDTH = FIXED_COLUMNS_WIDTH + TEXT_COLUMN_MIN_WIDTH;
export const PANEL_SHARE = 0.42;
export const PANEL_MIN_WIDTH = 240;
/**
 * Under the table the panel takes at most this share of the height the table and panel have,
 * and never so much that the table has less than half the window's height (but at least
 * PANEL_BELOW_MIN_HEIGHT).
 */
export const PANEL_BELOW_SHARE = 0.4;
export const PANEL_BELOW_MIN_HEIGHT = 64;

export type VideoPanelPlacement = { side: "beside"; width: number } | { side: "below" };

/** The panel's place in a space `width` px wide that the table and the panel share. */
export function videoPanelPlacement(width: number): VideoPanelPlacement {
  const panel = Math.min(Math.round(width * PANEL_SHARE), width - TABLE_MIN_WIDTH);
  return panel >= PANEL_MIN_WIDTH ? { side: "beside", width: panel } : { side: "below" };
}

/**
 * The panel's height under the table, in a space `height` px high that the table and the panel
 * share: at most 40 % of it, and no more than leaves the table half the window's height, but
 * at least 64 px.
 */
export function belowPanelHeight(height: number, windowHeight: number): number {
  return Math.round(Math.max(PANEL_BELOW_MIN_HEIGHT, Math.min(height * PANEL_BELOW_SHARE, height - windowHeight / 2)));
}
