// Tests only: a PGS (".sup") stream whose pictures are lines of text drawn by ImageMagick, so the
// back end's OCR has something to read. Each picture is shown from its start to its end: a
// composition with one object (palette, window, run-length object), then an empty composition.
import { execFileSync } from "node:child_process";

interface Grey {
  width: number;
  height: number;
  pixels: Uint8Array;
}

/** The text drawn dark on white in DejaVu Sans, trimmed to its ink with a margin, as 8-bit grey. */
function drawText(text: string): Grey {
  const pgm = execFileSync("convert", ["-background", "white", "-fill", "black", "-font", "DejaVu-Sans", "-pointsize", "56", `label:${text}`, "-trim", "+repage", "-bordercolor", "white", "-border", "16", "-depth", "8", "pgm:-"]);
  const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(pgm.subarray(0, 64).toString("latin1"));
  if (!header) throw new Error("ImageMagick did not write a PGM picture");
  const [width, height] = [Number(header[1]), Number(header[2])];
  return { width, height, pixels: pgm.subarray(header[0].length, header[0].length + width * height) };
}

/** One line of the picture in PGS run-length form: colour 1 where the ink is, 0 elsewhere. */
function encodeLine(row: Uint8Array): number[] {
  const out: number[] = [];
  for (let x = 0; x < row.length; ) {
    const colour = row[x] < 128 ? 1 : 0;
    let length = 1;
    while (x + length < row.length && (row[x + length] < 128 ? 1 : 0) === colour && length < 16383) length++;
    x += length;
    if (colour !== 0 && length === 1) out.push(colour);
    else if (colour === 0) out.push(0, ...(length < 64 ? [length] : [0x40 | (length >> 8), length & 0xff]));
    else out.push(0, ...(length < 64 ? [0x80 | length, colour] : [0xc0 | (length >> 8), length & 0xff, colour]));
  }
  out.push(0, 0);
  return out;
}

const u16 = (n: number) => [(n >> 8) & 0xff, n & 0xff];
const u24 = (n: number) => [(n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];
const u32 = (n: number) => [(n >>> 24) & 0xff, (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];

function segment(seconds: number, type: number, data: number[]): number[] {
  return [0x50, 0x47, ...u32(Math.round(seconds * 90_000)), ...u32(0), type, ...u16(data.length), ...data];
}

const SCREEN = { width: 1280, height: 720 };

function showPicture(picture: Grey, start: number, end: number, number: number): number[] {
  const x = Math.max(0, (SCREEN.width - picture.width) >> 1);
  const y = SCREEN.height - picture.height - 40;
  const rle: number[] = [];
  for (let line = 0; line < picture.height; line++) rle.push(...encodeLine(picture.pixels.subarray(line * picture.width, (line + 1) * picture.width)));
  const window = [1, 0, ...u16(x), ...u16(y), ...u16(picture.width), ...u16(picture.height)];
  return [
    ...segment(start, 0x16, [...u16(SCREEN.width), ...u16(SCREEN.height), 0x10, ...u16(number * 2), 0x80, 0, 0, 1, ...u16(0), 0, 0, ...u16(x), ...u16(y)]),
    ...segment(start, 0x17, window),
    ...segment(start, 0x14, [0, 0, 0, 16, 128, 128, 0, 1, 235, 128, 128, 255]),
    ...segment(start, 0x15, [...u16(0), 0, 0xc0, ...u24(rle.length + 4), ...u16(picture.width), ...u16(picture.height), ...rle]),
    ...segment(start, 0x80, []),
    ...segment(end, 0x16, [...u16(SCREEN.width), ...u16(SCREEN.height), 0x10, ...u16(number * 2 + 1), 0x00, 0, 0, 0]),
    ...segment(end, 0x17, window),
    ...segment(end, 0x80, []),
  ];
}

/** A ".sup" stream showing each text from its start to its end (seconds). */
export function pgsOfTexts(cues: readonly { text: string; start: number; end: number }[]): Uint8Array {
  return Uint8Array.from(cues.flatMap((cue, i) => showPicture(drawText(cue.text), cue.start, cue.end, i)));
}
