// Numbers said in words ("twenty-three", "one hundred and nineteen") as a speaker gives a
// chapter or a verse, and the pattern that finds them in a sentence.

const UNITS = [
  "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve", "thirteen",
  "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen",
] as const;
const TENS = ["twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"] as const;

const VALUES = new Map<string, number>([
  ...UNITS.map((word, index) => [word, index + 1] as const),
  ...TENS.map((word, index) => [word, (index + 2) * 10] as const),
]);

/**
 * The number a text gives: digits as a number; otherwise the words (without "and") added up,
 * "hundred" multiplying the sum so far by 100 (it needs a number before it), stopping at the
 * first other word. Null when no number word comes first.
 */
export function parseNumberWords(text: string): number | null {
  const words = text.trim().toLowerCase().replace(/-/g, " ");
  if (/^\d+$/.test(words)) return Number(words);
  let sum = 0;
  let seen = false;
  for (const word of words.split(/\s+/)) {
    if (word === "and") continue;
    const value = VALUES.get(word);
    if (value !== undefined) {
      sum += value;
      seen = true;
    } else if (word === "hundred" && seen) {
      sum *= 100;
    } else {
      break;
    }
  }
  return seen ? sum : null;
}

const alternatives = (words: readonly string[]) => [...words].sort((a, b) => b.length - a.length).join("|");
const UNIT = `(?:${alternatives(UNITS)})`;
const ONE_TO_NINE = `(?:${alternatives(UNITS.slice(0, 9))})`;
const TEN = `(?:${alternatives(TENS)})`;
const BELOW_HUNDRED = `(?:${TEN}(?:[\\s-]+${ONE_TO_NINE})?|${UNIT})`;

/**
 * A regular-expression source for a number from 1 to 999 in digits (one to three) or in
 * words ("nine hundred and ninety-nine"); use it with the "i" and "u" flags.
 */
export const NUMBER_PATTERN = `(?:\\d{1,3}(?!\\d)|(?:${ONE_TO_NINE}\\s+hundred(?:\\s+(?:and\\s+)?${BELOW_HUNDRED})?|${BELOW_HUNDRED})(?![\\p{L}]))`;
