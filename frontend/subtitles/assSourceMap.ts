// Edits of an ASS file written back into the file's own lines, so that its styles, comments,
// drawings, effects and positions survive: unchanged lines stay byte for byte, edited lines
// are rebuilt from their own fields, deleted dialogue lines go, new lines follow their
// neighbours.
import { writeTextAtomic } from "../shell/atomicWrite";
import {
  assEventLine,
  isDialogueEvent,
  leadingOverrideBlocks,
  parseAssDocument,
  type AssDocument,
  type AssEvent,
} from "./assDocument";
import { convertFormatting } from "./formatting";
import { fnv1a32, isAssBlockId, parseAssBlockId, type SubtitleBlock } from "./subtitleBlock";
import { assLineText, exportFormatOfPath, saveSubtitlesAs } from "./subtitleExport";
import { cachedSourceText } from "./subtitleFile";
import { readableAssText, type ReadOptions } from "./subtitleParser";
import { loadSubtitleLayout } from "./subtitleLayout";
import { formatAssTime } from "./subtitleTimes";
import { inFileShape, PLAIN_FILE_SHAPE, readSubtitleText, readTextFileShape } from "./textEncoding";

export const ASS_SOURCE_CHANGED_MESSAGE =
  "This subtitle file changed on disk after it was opened, so the edits can no longer be matched to its lines. Open it again, or save your edits under a new name.";

export class AssSourceChangedError extends Error {
  constructor() {
    super(ASS_SOURCE_CHANGED_MESSAGE);
    this.name = "AssSourceChangedError";
  }
}

const FORMATTING_CODES = /\\(?:i[01]|u[01]|b\d+|1?c(?:&H[0-9A-Fa-f]+&?)?(?![a-z]))/g;

/** The leading override blocks of an event with their formatting codes removed; emptied blocks dropped. */
function leadingBlocksWithoutFormatting(rawText: string): string {
  return (leadingOverrideBlocks(rawText).match(/\{[^}]*\}/g) ?? []).map((block) => block.replace(FORMATTING_CODES, "")).filter((block) => block !== "{}").join("");
}

/** The fields of the event most dialogue lines share (Start and End aside); ties go to the group met first. */
function templateEvent(document: AssDocument): AssEvent | null {
  const groups = new Map<string, { first: AssEvent; count: number }>();
  for (const event of document.events) {
    if (!isDialogueEvent(event)) continue;
    const fields = [...event.fields];
    fields[document.startField] = "";
    fields[document.endField] = "";
    const key = JSON.stringify(fields);
    const group = groups.get(key);
    if (group) group.count++;
    else groups.set(key, { first: event, count: 1 });
  }
  let best: { first: AssEvent; count: number } | null = null;
  for (const group of groups.values()) if (best === null || group.count > best.count) best = group;
  return best?.first ?? null;
}

function newEventLine(from: AssEvent | null, document: AssDocument, block: SubtitleBlock, text: string): string {
  const start = formatAssTime(block.startTime);
  const end = formatAssTime(block.endTime);
  if (from === null) return `Dialogue: 0,${start},${end},Default,,0,0,0,,${assLineText(text)}`;
  return assEventLine(from, document, assLineText(text), { start, end });
}

/**
 * The ASS text with the edited blocks written into its lines, or null when the text is no ASS
 * document. Throws `AssSourceChangedError` when a block's line is no longer the line it was
 * read from.
 */
export function rewriteAssSource(text: string, blocks: readonly SubtitleBlock[], options: ReadOptions = {}): string | null {
  const document = parseAssDocument(text);
  if (!document) return null;
  const eventsByLine = new Map(document.events.map((event) => [event.lineIndex, event]));
  const template = templateEvent(document);
  const layout = options.keepLines ? null : loadSubtitleLayout();

  const replaced = new Map<number, string>();
  const present = new Set<number>();
  const inserted = new Map<number, string[]>();
  const lastEventLine = document.events.at(-1)?.lineIndex ?? document.formatLineIndex;
  let lastSeen: AssEvent | null = null;

  for (const block of blocks) {
    const blockText = options.formatting ? convertFormatting(block.text, "ass") : block.text;
    const tie = parseAssBlockId(block.id);
    if (tie !== null) {
      const event = eventsByLine.get(tie.lineIndex);
      if (!event || fnv1a32(document.lines[tie.lineIndex]).toString(36) !== tie.hash) throw new AssSourceChangedError();
      if (!present.has(event.lineIndex)) {
        present.add(event.lineIndex);
        lastSeen = event;
        const start = formatAssTime(block.startTime);
        const end = formatAssTime(block.endTime);
        const readable = readableAssText(event.rawText, options, layout);
        const sameTimes = start === formatAssTime(event.startTime) && end === formatAssTime(event.endTime);
        if (sameTimes && blockText === readable) continue;
        const lineText = blockText === readable ? event.rawText : leadingBlocksWithoutFormatting(event.rawText) + assLineText(blockText);
        replaced.set(event.lineIndex, assEventLine(event, document, lineText, { start, end }));
        continue;
      }
      // A second block from the same line (a copy) is written as a new line after it.
    }
    const anchor = lastSeen?.lineIndex ?? lastEventLine;
    const line = newEventLine(lastSeen ?? template, document, block, blockText);
    inserted.set(anchor, [...(inserted.get(anchor) ?? []), line]);
  }

  const out: string[] = [];
  document.lines.forEach((line, i) => {
    const event = eventsByLine.get(i);
    const deleted = event !== undefined && isDialogueEvent(event) && !present.has(i);
    if (!deleted) out.push(replaced.get(i) ?? line);
    out.push(...(inserted.get(i) ?? []));
  });
  return out.join(document.eol);
}

/**
 * Saves the blocks to the path. An ASS target whose source is known (read earlier, or blocks
 * tied to its lines) gets the source's lines with the edits written in; anything else is an
 * export in the format of the path's extension. Answers the format written.
 */
export async function saveSubtitleFile(path: string, blocks: readonly SubtitleBlock[], sourcePath: string | null, options: ReadOptions = {}): Promise<string> {
  // The source file's byte-order mark and line ending are kept.
  const shape = sourcePath === null ? PLAIN_FILE_SHAPE : await readTextFileShape(sourcePath);
  const cached = sourcePath === null ? undefined : cachedSourceText(sourcePath);
  if (exportFormatOfPath(path) === "ass" && sourcePath !== null && (cached !== undefined || blocks.some((block) => isAssBlockId(block.id)))) {
    const source = cached ?? (await readSubtitleText(sourcePath)).text;
    const rewritten = rewriteAssSource(source, blocks, options);
    if (rewritten !== null) {
      await writeTextAtomic(path, inFileShape(rewritten, shape));
      return "ass";
    }
  }
  return saveSubtitlesAs(path, blocks, shape);
}

/**
 * Writes the ASS text with the i-th event's text replaced by the i-th new text, after that
 * event's leading override blocks (positions and the like, without formatting codes); an event
 * without a new text (a hole in the list) keeps its line as it is. Answers false, writing
 * nothing, when the text is no ASS document.
 */
export async function writeTranslatedAss(path: string, assText: string, texts: readonly (string | undefined)[]): Promise<boolean> {
  const document = parseAssDocument(assText);
  if (!document) return false;
  const lines = [...document.lines];
  document.events.forEach((event, i) => {
    const text = texts[i];
    if (text === undefined) return;
    lines[event.lineIndex] = assEventLine(event, document, leadingBlocksWithoutFormatting(event.rawText) + assLineText(text));
  });
  await writeTextAtomic(path, lines.join(document.eol));
  return true;
}
