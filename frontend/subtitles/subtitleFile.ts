// Reading a subtitle file into blocks. Blocks of an ASS file keep only the spoken lines and
// carry identifiers tied to their source lines, and the text read is kept for the page's
// lifetime so that a later save can write edits back into those lines.
import { fileName } from "../shell/kit/format";
import { isDialogueEvent, isKaraokeLine, parseAssDocument } from "./assDocument";
import { assBlockId, isAssBlockId, type SubtitleBlock } from "./subtitleBlock";
import { parseSubtitleText, subtitleTextFormat, type ReadOptions } from "./subtitleParser";
import { readSubtitleText } from "./textEncoding";

const sourceTexts = new Map<string, string>();

/** The text last read from the path when that read gave ASS-tied blocks. */
export function cachedSourceText(path: string): string | undefined {
  return sourceTexts.get(path);
}

export function rememberSourceText(path: string, text: string): void {
  sourceTexts.set(path, text);
}

export function forgetSourceTexts(): void {
  sourceTexts.clear();
}

export function noSubtitlesFoundMessage(path: string): string {
  return `No subtitles found in ${fileName(path)}. The editor reads SubRip (.srt), WebVTT (.vtt) and SubStation (.ass, .ssa) files.`;
}

/**
 * The blocks of a subtitle file's text; `path` names the file (its name helps tell the format).
 * Blocks of an ASS text are its spoken lines, with identifiers tied to their source lines.
 */
export function subtitleBlocksOfText(text: string, path: string, options: ReadOptions = {}): SubtitleBlock[] {
  const blocks = parseSubtitleText(text, path, options);
  if (subtitleTextFormat(text, path) !== "ass") return blocks;
  const document = parseAssDocument(text);
  if (!document || document.events.length !== blocks.length) return blocks;
  return blocks
    .map((block, i) => ({ block, event: document.events[i] }))
    .filter(({ event }) => isDialogueEvent(event))
    .map(({ block, event }, i) => ({ ...block, id: assBlockId(event.lineIndex, document.lines[event.lineIndex]), index: i + 1 }));
}

/**
 * The karaoke lines of the ASS text last read from the path: text lines that are not dialogue
 * and so have no blocks; 0 for any other file.
 */
export function karaokeLinesOf(path: string): number {
  const text = sourceTexts.get(path);
  const document = text === undefined ? null : parseAssDocument(text);
  return document ? document.events.filter(isKaraokeLine).length : 0;
}

/** The file's blocks with the text they were read from; none when it holds no subtitles. Rejects with the shell's failure. */
async function readBlocksAndText(path: string, options: ReadOptions): Promise<{ blocks: SubtitleBlock[]; text: string }> {
  const { text } = await readSubtitleText(path);
  const blocks = subtitleBlocksOfText(text, path, options);
  if (blocks.some((block) => isAssBlockId(block.id))) rememberSourceText(path, text);
  return { blocks, text };
}

/** The file's blocks, none when it holds no subtitles; rejects with the shell's failure. */
export async function readSubtitleBlocks(path: string, options: ReadOptions = {}): Promise<SubtitleBlock[]> {
  return (await readBlocksAndText(path, options)).blocks;
}

/**
 * The file's blocks and its decoded text; rejects with the shell's failure, or with a sentence
 * when it holds no subtitles.
 */
export async function readSubtitleFileText(path: string, options: ReadOptions = {}): Promise<{ blocks: SubtitleBlock[]; text: string }> {
  const read = await readBlocksAndText(path, options);
  if (read.blocks.length === 0) throw new Error(noSubtitlesFoundMessage(path));
  return read;
}

/** The file's blocks; rejects with the shell's failure, or with a sentence when it holds no subtitles. */
export async function readSubtitleFile(path: string, options: ReadOptions = {}): Promise<SubtitleBlock[]> {
  return (await readSubtitleFileText(path, options)).blocks;
}
