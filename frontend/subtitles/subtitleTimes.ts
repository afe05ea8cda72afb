// Times as the subtitle formats write them, and times the user types.

const pad = (value: number, digits: number) => String(value).padStart(digits, "0");

function clockParts(totalMs: number): { hours: number; minutes: number; seconds: number; ms: number } {
  return {
    hours: Math.floor(totalMs / 3_600_000),
    minutes: Math.floor(totalMs / 60_000) % 60,
    seconds: Math.floor(totalMs / 1000) % 60,
    ms: totalMs % 1000,
  };
}

function formatClock(seconds: number, separator: string): string {
  // A negative time cannot be written; it is written as 0.
  const { hours, minutes, seconds: s, ms } = clockParts(Math.max(0, Math.round(seconds * 1000)));
  return `${pad(hours, 2)}:${pad(minutes, 2)}:${pad(s, 2)}${separator}${pad(ms, 3)}`;
}

/** "hh:mm:ss.mmm"; hours widen past 99. */
export const formatVttTime = (seconds: number): string => formatClock(seconds, ".");

/** "hh:mm:ss,mmm"; hours widen past 99. */
export const formatSrtTime = (seconds: number): string => formatClock(seconds, ",");

/** "h:mm:ss.cc", at least 0. */
export function formatAssTime(seconds: number): string {
  const centiseconds = Math.max(0, Math.round(seconds * 100));
  const hours = Math.floor(centiseconds / 360_000);
  const minutes = Math.floor(centiseconds / 6000) % 60;
  const s = Math.floor(centiseconds / 100) % 60;
  return `${hours}:${pad(minutes, 2)}:${pad(s, 2)}.${pad(centiseconds % 100, 2)}`;
}

/**
 * A time typed by the user: "90", "1:30", "0:01:02,5" or "1:02:03.250", in seconds; null when
 * it is not one (more than three parts, a part that is not digits, seconds of 60 or more after
 * minutes, minutes of 60 or more after hours).
 */
export function parseTypedTime(text: string): number | null {
  const parts = text.trim().split(":");
  if (parts.length > 3) return null;
  const last = /^(\d+)(?:[.,](\d{1,3}))?$/.exec(parts[parts.length - 1]);
  if (!last) return null;
  const earlier = parts.slice(0, -1);
  if (!earlier.every((part) => /^\d+$/.test(part))) return null;
  const seconds = Number(last[1]);
  const ms = Number((last[2] ?? "").padEnd(3, "0"));
  if (earlier.length > 0 && seconds >= 60) return null;
  const [hours, minutes] = earlier.length === 2 ? earlier.map(Number) : [0, earlier.length === 1 ? Number(earlier[0]) : 0];
  if (earlier.length === 2 && minutes >= 60) return null;
  return (hours * 3_600_000 + minutes * 60_000 + seconds * 1000 + ms) / 1000;
}

/** A typed time with an optional "+" or "-" in front (spaces allowed around it), in signed seconds. */
export function parseSignedOffset(text: string): number | null {
  const match = /^\s*([+-]?)\s*(.*)$/s.exec(text);
  if (!match) return null;
  const value = parseTypedTime(match[2]);
  if (value === null) return null;
  return match[1] === "-" && value !== 0 ? -value : value;
}
