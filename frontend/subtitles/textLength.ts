// Lengths of subtitle and prompt texts in characters, counted as Unicode code points: an
// emoji or a rare CJK character outside the Basic Multilingual Plane is one character, as it
// is for the back end's clean-up engine and prompt limit. A cut never splits a surrogate pair.

export function codePointLength(text: string): number {
  let count = 0;
  for (const _ of text) count++;
  return count;
}

/** The first `count` code points of the text. */
export function firstCodePoints(text: string, count: number): string {
  if (count <= 0) return "";
  let seen = 0;
  let end = 0;
  for (const character of text) {
    if (seen === count) break;
    end += character.length;
    seen++;
  }
  return text.slice(0, end);
}
