// Reading a model's reply as a list of texts. Models wrap JSON in code fences, leave trailing
// commas, write ASS codes such as {\an8} with a single backslash and put raw line breaks inside
// strings; the reader repairs what it can, looks for the array under the usual keys, and
// falls back to numbered lines for replies that are not JSON at all.

const ARRAY_KEYS = ["translations", "items", "subtitles", "result", "results"] as const;

/** The reply without a surrounding ``` or ```json fence. */
export function stripCodeFence(reply: string): string {
  return reply
    .trim()
    .replace(/^```(?:json)?\s*/i, "")
    .replace(/\s*```$/, "")
    .trim();
}

const SIMPLE_ESCAPES = new Set(["/", "b", "f", "n", "r", "t"]);
const CONTROL_ESCAPES: Record<string, string> = { "\n": "\\n", "\r": "\\r", "\t": "\\t" };

function isValidEscape(text: string, at: number): boolean {
  const next = text[at + 1];
  if (next === undefined) return false;
  if (SIMPLE_ESCAPES.has(next)) return true;
  return next === "u" && /^[0-9a-fA-F]{4}$/.test(text.slice(at + 2, at + 6));
}

function nextNonSpace(text: string, from: number): string | undefined {
  let i = from;
  while (i < text.length && /\s/.test(text[i])) i++;
  return text[i];
}

/**
 * One pass over the text: trailing commas before "]" or "}" dropped; inside strings, a
 * backslash that is not a JSON escape, or any backslash but \" and \\ inside a {…} block of
 * the text, is doubled so that ASS codes survive; control characters are escaped.
 */
export function repairModelJson(text: string): string {
  let out = "";
  let inString = false;
  let braces = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (!inString) {
      if (c === ",") {
        const next = nextNonSpace(text, i + 1);
        if (next === "]" || next === "}") continue;
      }
      if (c === '"') {
        inString = true;
        braces = 0;
      }
      out += c;
      continue;
    }
    if (c === '"') {
      inString = false;
      out += c;
    } else if (c === "{") {
      braces++;
      out += c;
    } else if (c === "}") {
      braces = Math.max(0, braces - 1);
      out += c;
    } else if (c === "\\") {
      const next = text[i + 1];
      if (next === '"' || next === "\\" || (braces === 0 && isValidEscape(text, i))) {
        out += c + next;
        i++;
      } else {
        out += "\\\\";
      }
    } else if (c.charCodeAt(0) < 0x20) {
      out += CONTROL_ESCAPES[c] ?? `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`;
    } else {
      out += c;
    }
  }
  return out;
}

/** The array a parsed reply holds: the value itself, or the first array under the usual keys, else under any key. */
export function findJsonArray(value: unknown, keys: readonly string[] = ARRAY_KEYS): unknown[] | null {
  if (Array.isArray(value)) return value;
  if (value === null || typeof value !== "object") return null;
  const record = value as Record<string, unknown>;
  for (const key of keys) if (Array.isArray(record[key])) return record[key] as unknown[];
  for (const member of Object.values(record)) if (Array.isArray(member)) return member;
  return null;
}

function arrayIn(text: string): unknown[] | null {
  try {
    return findJsonArray(JSON.parse(repairModelJson(text)));
  } catch {
    return null;
  }
}

function asText(element: unknown): string {
  if (typeof element === "string") return element;
  if (element !== null && typeof element === "object") return JSON.stringify(element);
  return String(element);
}

const NUMBERED = /^\s*\d+\.\s*/;
// A line of a written-out list: the text in a pair of quotes, maybe followed by the list's comma.
const LISTED = /^(?:"(.*)"|“(.*)”|„(.*)“|'(.*)')\s*(,?)$/;

interface NumberedLine {
  text: string;
  /** The text inside the quotes when the line is written as a list entry. */
  listed?: string;
  /** A comma follows the closing quote. */
  comma: boolean;
}

function readLine(raw: string): NumberedLine {
  const text = raw.replace(NUMBERED, "").trim();
  const match = LISTED.exec(text);
  if (!match) return { text, comma: false };
  const listed = match[1] ?? match[2] ?? match[3] ?? match[4];
  return { text, listed: match[1] !== undefined ? unescapeJsonText(listed) : listed, comma: match[5] === "," };
}

/** A JSON string's escapes read; the text as it is when it is not valid JSON. */
function unescapeJsonText(text: string): string {
  try {
    return JSON.parse(`"${text}"`) as string;
  } catch {
    return text;
  }
}

/**
 * The lines of a reply that is not JSON. Quotes and commas are taken off only where the reply
 * is written as a list (its lines in quotes followed by commas, or inside "[" and "]"): a
 * subtitle's own quote marks and trailing commas stay.
 */
function numberedLines(text: string): string[] | null {
  const rows = text.split(/\r?\n/).map((line) => line.trim());
  const brackets = rows.some((line) => line === "[" || line === "]");
  const lines = rows.filter((line) => line !== "" && line !== "[" && line !== "]").map(readLine);
  const written = brackets || lines.some((line) => line.comma);
  const texts = lines.map((line) => (written && line.listed !== undefined ? line.listed.trim() : line.text)).filter((line) => line !== "");
  return texts.length > 0 ? texts : null;
}

/** The reply's texts in order, or none when it cannot be read as a list. */
export function parseModelList(reply: string): string[] | null {
  const cleaned = stripCodeFence(reply);
  let found = arrayIn(cleaned);
  if (found === null) {
    const open = cleaned.indexOf("[");
    const close = cleaned.lastIndexOf("]");
    if (open >= 0 && close > open) found = arrayIn(cleaned.slice(open, close + 1));
  }
  if (found !== null) return found.map(asText);
  if (cleaned.startsWith("[") || cleaned.startsWith("{")) return null;
  return numberedLines(cleaned);
}
