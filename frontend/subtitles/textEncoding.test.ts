import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { MockBridge } from "../shell/bridge/mockBridge";
import { detectTextEncoding, readSubtitleText } from "./textEncoding";

const hex = (text: string) => Uint8Array.from(text.match(/../g)!.map((pair) => Number.parseInt(pair, 16)));
const utf8 = (text: string) => new TextEncoder().encode(text);

function utf16(text: string, order: "le" | "be"): Uint8Array {
  const bytes = new Uint8Array(text.length * 2);
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    bytes[2 * i + (order === "le" ? 0 : 1)] = unit & 0xff;
    bytes[2 * i + (order === "le" ? 1 : 0)] = unit >> 8;
  }
  return bytes;
}

const concat = (...parts: Uint8Array[]) => Uint8Array.from(parts.flatMap((part) => [...part]));

const SRT = "1\n00:00:01,000 --> 00:00:02,500\nDie Straße ist lang.\n";
const ASCII_SRT = "1\n00:00:01,000 --> 00:00:02,500\nHello there.\n";

// The legacy-encoded lines below were encoded outside the code (Python's codecs).
const GERMAN = "Der Bär läuft über die Straße.";
const GERMAN_1252 = "4465722042e472206ce475667420fc626572206469652053747261df652e";
const FRENCH = "Où est le garçon ? Il mange des crêpes à la fenêtre.";
const FRENCH_1252 = "4ff920657374206c6520676172e76f6e203f20496c206d616e676520646573206372ea70657320e0206c612066656eea7472652e";

describe("detectTextEncoding", () => {
  test.each([
    { name: "no bytes", bytes: new Uint8Array(), text: "", encoding: "utf-8", confidence: 1 },
    { name: "UTF-8 byte-order mark", bytes: concat(hex("efbbbf"), utf8(SRT)), text: SRT, encoding: "utf-8", confidence: 1 },
    { name: "UTF-16LE byte-order mark", bytes: concat(hex("fffe"), utf16(SRT, "le")), text: SRT, encoding: "utf-16le", confidence: 1 },
    { name: "UTF-16BE byte-order mark", bytes: concat(hex("feff"), utf16(SRT, "be")), text: SRT, encoding: "utf-16be", confidence: 1 },
    { name: "UTF-8 without a mark", bytes: utf8(SRT), text: SRT, encoding: "utf-8", confidence: 0.98 },
    { name: "UTF-16LE without a mark", bytes: utf16(SRT, "le"), text: SRT, encoding: "utf-16le", confidence: 0.8 },
    { name: "UTF-16BE without a mark", bytes: utf16(SRT, "be"), text: SRT, encoding: "utf-16be", confidence: 0.8 },
    // Plain ASCII in UTF-16 is valid UTF-8 full of NULs; it must not be read as that.
    { name: "ASCII-only UTF-16LE without a mark", bytes: utf16(ASCII_SRT, "le"), text: ASCII_SRT, encoding: "utf-16le", confidence: 0.8 },
    { name: "ASCII-only UTF-16BE without a mark", bytes: utf16(ASCII_SRT, "be"), text: ASCII_SRT, encoding: "utf-16be", confidence: 0.8 },
    { name: "UTF-8 with one stray NUL stays UTF-8", bytes: utf8("Hello\0 world, this is UTF-8"), text: "Hello\0 world, this is UTF-8", encoding: "utf-8", confidence: 0.98 },
  ])("$name", ({ bytes, text, encoding, confidence }) => {
    expect(detectTextEncoding(bytes)).toEqual({ text, encoding, confidence });
  });

  test.each([
    { name: "German", bytes: GERMAN_1252, text: GERMAN },
    { name: "French", bytes: FRENCH_1252, text: FRENCH },
  ])("$name in Windows-1252 reads right with a middling confidence", ({ bytes, text }) => {
    const decoded = detectTextEncoding(hex(bytes));
    expect(decoded.text).toBe(text);
    expect(["windows-1254", "iso-8859-9", "windows-1252", "latin1"]).toContain(decoded.encoding);
    expect(decoded.confidence).toBeGreaterThanOrEqual(0.1);
    expect(decoded.confidence).toBeLessThanOrEqual(0.9);
  });

  test.each([
    { name: "GBK", bytes: "ced2c3c7bdf1ccecc8a5b1b1bea9bfb4b5e7d3b0a1a3", text: "我们今天去北京看电影。", encodings: ["gb18030", "gbk"] },
    { name: "Big5", bytes: "a7daadcca4b5a4d1a568a578a55facddb971bc76a143", text: "我們今天去台北看電影。", encodings: ["big5"] },
    { name: "Shift_JIS", bytes: "8da193fa82cd896689e682f08ca982c98d7382ab82dc82b78142", text: "今日は映画を見に行きます。", encodings: ["shift_jis"] },
    { name: "EUC-KR", bytes: "bec8b3e7c7cfbcbcbfe42c20b8b8b3aabcad20b9ddb0a9bdc0b4cfb4d92e", text: "안녕하세요, 만나서 반갑습니다.", encodings: ["euc-kr"] },
  ])("a line in $name reads right", ({ bytes, text, encodings }) => {
    const decoded = detectTextEncoding(hex(bytes));
    expect(decoded.text).toBe(text);
    expect(encodings).toContain(decoded.encoding);
  });

  test("an SRT file in Windows-1252 keeps its timing lines and its letters", () => {
    const latin = hex(
      [...`1\r\n00:00:01,000 --> 00:00:02,500\r\nDie Stra\u00dfe ist lang, gr\u00fc\u00dfe an K\u00f6ln.\r\n`].map((c) => c.charCodeAt(0).toString(16).padStart(2, "0")).join(""),
    );
    expect(detectTextEncoding(latin).text).toBe("1\r\n00:00:01,000 --> 00:00:02,500\r\nDie Straße ist lang, grüße an Köln.\r\n");
  });
});

describe("readSubtitleText", () => {
  let host: MockBridge;
  beforeEach(() => {
    host = new MockBridge().install();
  });
  afterEach(() => host.uninstall());

  test("reads the file's bytes through the file service", async () => {
    host.fs.mkdir("/home/tester/subs", true);
    host.fs.writeBytes("/home/tester/subs/de.srt", hex(GERMAN_1252));
    await expect(readSubtitleText("/home/tester/subs/de.srt")).resolves.toMatchObject({ text: GERMAN });
  });

  test("a file that cannot be read rejects with the shell's sentence", async () => {
    await expect(readSubtitleText("/home/tester/missing.srt")).rejects.toThrow("No such file or directory (os error 2)");
  });
});
