// The translator brief: a short note on a film or episode (setting, characters, recurring
// terms, running jokes) written by the AI service from the title and dialogue sampled across
// the file, which the translator then gets with every batch as the files' context note.
import { languageName, isUndeterminedLanguage } from "../../shell/languages";
import { chatComplete } from "../ai/chatClient";
import { repairModelJson, stripCodeFence } from "../ai/modelReply";
import type { AiSubtitle } from "../ai/aiBatchRunner";

export const BRIEF_MAX_CHARS = 1500;
export const BRIEF_SAMPLE_LINES = 80;
export const BRIEF_SAMPLE_LINE_CHARS = 100;
/** What the system text allows the model; the brief is cut at `BRIEF_MAX_CHARS`. */
export const BRIEF_PROMPT_CHARS = 1200;

const TRAILING_TAGS = /(\.(?:[a-z]{2,3}(?:-[a-z]{2,4})?|forced|sdh|cc|hi)){1,2}$/i;
const RELEASE_TAGS = /\b(?:full\s*hd|uhd|hdr|\d{3,4}p|4k|web[- ]?(?:dl|rip)|blu[- ]?ray|brrip|bdrip|dvdrip|hdtv|x26[45]|h\.?26[45]|hevc|aac|ac3|dts)\b/gi;

/** A readable title from a release-style file name: "Movie.2019.1080p.WEB-DL.x264.en.srt" gives "Movie 2019". */
export function guessTitleFromFileName(name: string): string {
  return name
    .replace(/\.[a-z0-9]{2,5}$/i, "")
    .replace(TRAILING_TAGS, "")
    .replace(/\[[^\]]*\]|\{[^}]*\}/g, " ")
    .replace(RELEASE_TAGS, " ")
    .replace(/[|｜_]/g, " ")
    .replace(/(?<=\S)\.(?=\S)/g, " ")
    .replace(/(?<=\s)\.(?= |$)/g, " ")
    .replace(/\s+/g, " ")
    .trim()
    .replace(/^[\s\-–—.]+|[\s\-–—.]+$/g, "");
}

/** Up to 80 one-line texts spread evenly over the file, each at most 100 characters. */
export function sampleDialogue(blocks: readonly Pick<AiSubtitle, "text">[]): string[] {
  const lines = blocks.map((block) => block.text.replace(/\s*\r?\n\s*/g, " ").trim()).filter((line) => line !== "");
  const picked =
    lines.length <= BRIEF_SAMPLE_LINES ? lines : Array.from({ length: BRIEF_SAMPLE_LINES }, (_, i) => lines[Math.floor((i * lines.length) / BRIEF_SAMPLE_LINES)]);
  return picked.map((line) => (line.length > BRIEF_SAMPLE_LINE_CHARS ? `${line.slice(0, BRIEF_SAMPLE_LINE_CHARS - 1)}…` : line));
}

/** The brief trimmed to 1,500 characters, cut at a line break when one lies in its second half. */
export function limitBrief(text: string): string {
  const trimmed = text.trim();
  if (trimmed.length <= BRIEF_MAX_CHARS) return trimmed;
  let piece = trimmed.slice(0, BRIEF_MAX_CHARS);
  const lastBreak = piece.lastIndexOf("\n");
  if (lastBreak > BRIEF_MAX_CHARS / 2) piece = piece.slice(0, lastBreak);
  return piece.trim();
}

export function briefSystemText(targetLanguage: string): string {
  const target = isUndeterminedLanguage(targetLanguage) ? "the target language" : languageName(targetLanguage);
  return [
    "You write a brief for an AI subtitle translator. It translates a film or episode ten subtitles at a time and never sees the whole work, so it cannot tell who is speaking to whom, which words recur, or what a joke is setting up. Your brief is sent with every batch.",
    "",
    "The brief, as short plain lines:",
    "- What it is: title, year, country, genre, setting (place and period), tone.",
    "- The main characters: name exactly as spelled in the source dialogue, who they are, how they relate, and how they address each other (formal, friends, insults as affection).",
    `- Recurring terms, slang, idioms and old or regional words in this work, each with how to render it in ${target}. Include words a literal translation gets wrong here.`,
    `- Running jokes and wordplay a literal translation would lose, and how to keep them working in ${target}.`,
    "",
    "Rules:",
    "- Use what you genuinely know about this title. If you do not recognise it, write only what the sample dialogue supports. Never invent plot, characters or facts.",
    "- The brief is read only by the translator: never mention yourself, what you know or don't, or the sample.",
    "- The sample comes from speech recognition and may contain misheard words. Where a character name is clearly misheard, give the correct spelling.",
    "- Write in English, even when neither language is English. No headings, markdown, numbering or preamble.",
    `- At most ${BRIEF_PROMPT_CHARS} characters. Leave out anything that would not change a translation.`,
    "",
    'Reply with a JSON object: {"recognised": true or false — whether you know this title, "brief": "the brief"}',
  ].join("\n");
}

export function briefUserText(title: string, sourceLanguage: string, targetLanguage: string, samples: readonly string[]): string {
  const source = isUndeterminedLanguage(sourceLanguage) ? "unknown (detect it from the sample)" : languageName(sourceLanguage);
  const target = isUndeterminedLanguage(targetLanguage) ? "not chosen yet" : languageName(targetLanguage);
  return [
    `Title: ${title.trim() || "(unknown)"}`,
    `Source language: ${source}`,
    `Target language: ${target}`,
    "",
    "Sample dialogue, spread across the file:",
    ...samples.map((line) => `- ${line}`),
  ].join("\n");
}

export interface BriefRequest {
  key: string;
  title: string;
  sourceLanguage: string;
  targetLanguage: string;
  blocks: readonly Pick<AiSubtitle, "text">[];
  signal?: AbortSignal;
}

export interface TranslationBrief {
  brief: string;
  /** Whether the model said it knows the title. */
  recognised: boolean;
}

/** The model's reply read leniently: a `brief` field when it gave one, else the whole reply. */
export function readBriefReply(reply: string): TranslationBrief {
  const cleaned = stripCodeFence(reply);
  try {
    const value: unknown = JSON.parse(repairModelJson(cleaned));
    if (value !== null && typeof value === "object" && typeof (value as { brief?: unknown }).brief === "string") {
      const object = value as { brief: string; recognised?: unknown };
      return { brief: limitBrief(object.brief), recognised: object.recognised === true };
    }
  } catch {
    // Not JSON: the reply itself is taken as the brief.
  }
  return { brief: limitBrief(cleaned), recognised: false };
}

export async function writeTranslationBrief(request: BriefRequest): Promise<TranslationBrief> {
  const reply = await chatComplete({
    access: request.key,
    system: briefSystemText(request.targetLanguage),
    user: briefUserText(request.title, request.sourceLanguage, request.targetLanguage, sampleDialogue(request.blocks)),
    temperature: 0.2,
    maxTokens: 800,
    json: true,
    signal: request.signal,
  });
  return readBriefReply(reply);
}
