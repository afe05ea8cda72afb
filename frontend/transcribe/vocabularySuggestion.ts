// The "Suggest" of the vocabulary field: the AI provider is asked for the characters, places
// and terms of a show or film, from the names of the files to transcribe or a typed title.
// One request at a time: a new one aborts the older, so a late answer never overwrites a newer.
import { chatComplete } from "../subtitles/ai/chatClient";
import { getDeepSeekKey } from "../subtitles/ai/provider";
import { createStore } from "../shell/store";
import { shortenVocabulary } from "./vocabulary";

export const SUGGESTION_SYSTEM_PROMPT = [
  "You generate an initial_prompt for OpenAI Whisper speech-to-text.",
  "",
  'Whisper uses initial_prompt as a fake "previous transcript" segment to bias its decoder vocabulary. This means:',
  "- It helps Whisper recognise unusual proper nouns it might otherwise mishear or misspell.",
  "- The prompt must be SHORT — Whisper's decoder context is 224 tokens. Keep output under 150 tokens (~750 characters).",
  "- The best format is a natural comma-separated list of the most important proper nouns: character names, place names, faction/organisation names, distinctive terms or spells.",
  "- Do NOT include the show/movie title or episode titles — Whisper will hallucinate and repeat them in the transcript.",
  "- Do NOT include common English words, verbs, adjectives, or articles.",
  "- Prioritise names that sound unusual, foreign, or invented — these benefit most from the hint.",
  "- Return ONLY the comma-separated list, nothing else. No preamble, no explanation, no numbering.",
  "",
  'Example input: "Dragon Ball Z - S03E21 - Goku\'s New Power"',
  "Example output: Goku, Vegeta, Gohan, Piccolo, Krillin, Bulma, Frieza, Saiyan, Namekian, Senzu, Capsule Corp, Kami",
].join("\n");

export const SUGGESTION_FAILED = "No suggestion came back. Check your key in Settings → AI Providers.";

const FILE_NAMES_SENT = 5;

/** The user message of "From the file names": the first five names, one a line. */
export function fileNamesMessage(names: readonly string[]): string {
  return ["Filenames:", ...names.slice(0, FILE_NAMES_SENT).map((name) => `- ${name}`)].join("\n");
}

/** What the "From the file names" action shows: two names, then how many more. */
export function fileNamesSummary(names: readonly string[]): string {
  if (names.length === 0) return "No files checked";
  const shown = names.slice(0, 2).join(", ");
  return names.length > 2 ? `${shown} +${names.length - 2} more` : shown;
}

export type SuggestionState = "idle" | "loading" | "error";

export class VocabularySuggester {
  private readonly state = createStore<SuggestionState>("idle");
  private controller: AbortController | null = null;

  subscribe = (listener: () => void): (() => void) => this.state.subscribe(listener);
  getSnapshot = (): SuggestionState => this.state.getSnapshot();

  reset = (): void => this.state.set("idle");

  /** Asks for a suggestion; `onText` gets the reply cut to the vocabulary limit. Answers whether it filled the field. */
  suggest = async (user: string, onText: (text: string) => void): Promise<boolean> => {
    const access = await getDeepSeekKey();
    if (!access) return false;
    this.controller?.abort();
    const controller = new AbortController();
    this.controller = controller;
    this.state.set("loading");
    try {
      const reply = await chatComplete({
        access,
        system: SUGGESTION_SYSTEM_PROMPT,
        user,
        temperature: 0.2,
        maxTokens: 200,
        json: false,
        signal: controller.signal,
      });
      if (controller.signal.aborted) return false;
      if (reply.trim() === "") {
        this.state.set("error");
        return false;
      }
      onText(shortenVocabulary(reply));
      this.state.set("idle");
      return true;
    } catch (error) {
      if (controller.signal.aborted) return false;
      console.error("[VocabularyHint] Failed:", error);
      this.state.set("error");
      return false;
    } finally {
      if (this.controller === controller) this.controller = null;
    }
  };

  /** Stops the running request (the screen was left); nothing is shown for it. */
  abort = (): void => {
    this.controller?.abort();
    this.controller = null;
  };
}
