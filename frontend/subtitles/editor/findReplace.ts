// Find and replace over the blocks: the search term lists the blocks whose visible text holds
// it, and "Replace all" rewrites the matches in the texts, leaving tags and ASS override blocks
// alone.
import { plainSubtitleText } from "../formatting";
import type { SubtitleBlock } from "../subtitleBlock";

export interface FindOptions {
  term: string;
  matchCase: boolean;
  /** No letter, digit or underscore may touch a match on either side. */
  wholeWord: boolean;
}

export const NO_FIND: FindOptions = { term: "", matchCase: false, wholeWord: false };

const WORD_CHARACTER = String.raw`[\p{L}\p{N}_]`;

/** The term as a global pattern, or null for an empty term. */
export function findPattern(options: FindOptions): RegExp | null {
  if (options.term === "") return null;
  let source = options.term.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  if (options.wholeWord) source = `(?<!${WORD_CHARACTER})${source}(?!${WORD_CHARACTER})`;
  return new RegExp(source, options.matchCase ? "gu" : "giu");
}

// The visible text of each block object, worked out once.
const plainTexts = new WeakMap<SubtitleBlock, string>();

export function blockPlainText(block: SubtitleBlock): string {
  let text = plainTexts.get(block);
  if (text === undefined) {
    text = plainSubtitleText(block.text);
    plainTexts.set(block, text);
  }
  return text;
}

/** The blocks the table lists: all of them without a term, else those whose visible text matches. */
export function listedBlocks(blocks: readonly SubtitleBlock[], options: FindOptions): readonly SubtitleBlock[] {
  const pattern = findPattern(options);
  if (pattern === null) return blocks;
  return blocks.filter((block) => {
    pattern.lastIndex = 0;
    return pattern.test(blockPlainText(block));
  });
}

const MARKUP = /(<[^>]*>|\{[^}]*\})/;

/** The text with every match outside tags and override blocks replaced, and the number replaced. */
export function replaceInText(text: string, options: FindOptions, replacement: string): { text: string; count: number } {
  const pattern = findPattern(options);
  if (pattern === null) return { text, count: 0 };
  let count = 0;
  const out = text
    .split(MARKUP)
    .map((part, i) => {
      // The split keeps the markup at the odd places.
      if (i % 2 === 1) return part;
      return part.replace(pattern, () => {
        count++;
        return replacement;
      });
    })
    .join("");
  return { text: out, count };
}

/** Every block with its matches replaced; the blocks without any stay the same objects. */
export function replaceAll(blocks: readonly SubtitleBlock[], options: FindOptions, replacement: string): { blocks: SubtitleBlock[]; count: number } {
  let count = 0;
  const next = blocks.map((block) => {
    const result = replaceInText(block.text, options, replacement);
    count += result.count;
    return result.text === block.text ? block : { ...block, text: result.text };
  });
  return { blocks: next, count };
}

/** What "Replace all" reports. */
export function replaceReport(count: number): string {
  if (count === 0) return "Nothing to replace";
  return `Replaced ${count} ${count === 1 ? "match" : "matches"}`;
}
