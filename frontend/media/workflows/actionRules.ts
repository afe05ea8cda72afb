// Wording and path rules the actions share.

/** "{n} {noun}", with "s" added unless n is 1: "1 subtitle", "3 file or folders". */
export function countWords(n: number, noun: string): string {
  return `${n} ${noun}${n === 1 ? "" : "s"}`;
}

/** Starts with "/" or "\", or with a drive letter, ":" and a separator. */
export function isFullFolderPath(path: string): boolean {
  return /^[/\\]/.test(path) || /^[A-Za-z]:[/\\]/.test(path);
}

/** A path as every comparison sees it: backslashes read as "/", trailing separators removed, lower case. */
export function normalisePath(path: string): string {
  return path.replaceAll("\\", "/").replace(/\/+$/, "").toLowerCase();
}
