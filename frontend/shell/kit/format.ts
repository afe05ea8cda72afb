// Small text helpers of the page kit: counts, byte sizes, file paths and class names.

/** The number with the locale's digit grouping and the noun, singular only for exactly 1. */
export function formatCount(n: number, noun: string, plural: string = `${noun}s`): string {
  return `${n.toLocaleString()} ${n === 1 ? noun : plural}`;
}

const BYTE_UNITS = ["Bytes", "KB", "MB", "GB", "TB"] as const;

/**
 * A byte size in the largest power of 1024 not above it, rounded to `decimals` places with
 * trailing zeros dropped: 1536 gives "1.5 KB".
 */
export function formatBytes(bytes: number, decimals = 2): string {
  if (!Number.isFinite(bytes) || bytes === 0) return "0 Bytes";
  const places = Math.max(0, Math.floor(decimals));
  const magnitude = Math.abs(bytes);
  const power = Math.min(BYTE_UNITS.length - 1, Math.max(0, Math.floor(Math.log(magnitude) / Math.log(1024))));
  const value = parseFloat((bytes / 1024 ** power).toFixed(places));
  return `${value} ${BYTE_UNITS[power]}`;
}

function lastSeparator(path: string): number {
  return Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
}

/** Everything before the last "/" or "\"; empty when there is none. */
export function parentDir(path: string): string {
  const cut = lastSeparator(path);
  return cut < 0 ? "" : path.slice(0, cut);
}

/** The last component of the path. */
export function fileName(path: string): string {
  return path.slice(lastSeparator(path) + 1);
}

/** The last component's text after its last dot, in lower case; empty when there is none. */
export function fileExtension(path: string): string {
  const name = fileName(path);
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

/** The path without the last component's extension (and its dot). */
export function stripExtension(path: string): string {
  const name = fileName(path);
  const dot = name.lastIndexOf(".");
  return dot < 0 ? path : path.slice(0, path.length - name.length + dot);
}

/** The path with its extension replaced (or added): "{path without extension}.{ext}". */
export function replaceExtension(path: string, ext: string): string {
  return `${stripExtension(path)}.${ext}`;
}

/** True when the two paths are equal with "\" read as "/" and case ignored. */
export function samePath(a: string, b: string): boolean {
  const norm = (p: string) => p.replaceAll("\\", "/").toLowerCase();
  return norm(a) === norm(b);
}

/**
 * `name` in the folder of `path`, joined with "\" when the path holds one, else "/"; the bare
 * name when the path has no folder.
 */
export function siblingPath(path: string, name: string): string {
  const cut = lastSeparator(path);
  if (cut < 0) return name;
  const separator = path.includes("\\") ? "\\" : "/";
  return `${path.slice(0, cut)}${separator}${name}`;
}

/** Joins the class names that are not empty. */
export function cx(...names: (string | false | null | undefined)[]): string {
  return names.filter((name): name is string => typeof name === "string" && name !== "").join(" ");
}
