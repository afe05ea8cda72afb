// The vocabulary hint: names and terms spoken in the audio, sent to Whisper as its initial
// prompt. One text for the whole page, saved to local storage 300 ms after the last edit.
import { getClock } from "../shell/clock";
import { readSetting, writeSetting } from "../shell/settingsStore";
import { createStore, useStore, type Store } from "../shell/store";
import { codePointLength, firstCodePoints } from "../subtitles/textLength";

/**
 * The back end reads at most this many characters of a prompt; every vocabulary field shares
 * it. Characters are code points here as there: an emoji counts one.
 */
export const VOCABULARY_LIMIT = 900;
export const VOCABULARY_KEY = "transcriptionContext";
export const VOCABULARY_SAVE_DELAY_MS = 300;

export const vocabularyLength = (text: string): number => codePointLength(text.trim());
export const isVocabularyTooLong = (text: string): boolean => vocabularyLength(text) > VOCABULARY_LIMIT;

/** A text cut to the limit, before its last comma so that no name is cut in half. */
export function shortenVocabulary(text: string): string {
  if (codePointLength(text) <= VOCABULARY_LIMIT) return text;
  const head = firstCodePoints(text, VOCABULARY_LIMIT);
  const comma = head.lastIndexOf(",");
  return (comma > 0 ? head.slice(0, comma) : head).trim();
}

/** The layout settings' name for the same cut. */
export const truncateVocabulary = shortenVocabulary;

/**
 * What a typed change leaves in a field limited to the vocabulary length: a change that stays
 * within the limit as typed; a paste past it cut to the limit; typing at the limit refused.
 */
export function limitTypedVocabulary(previous: string, next: string): string {
  if (codePointLength(next) <= VOCABULARY_LIMIT) return next;
  return codePointLength(previous) >= VOCABULARY_LIMIT ? previous : firstCodePoints(next, VOCABULARY_LIMIT);
}

export class VocabularyStore {
  // Made on first use, so the stored text is read once the settings file has been loaded.
  private store: Store<string> | null = null;
  private pendingSave = 0;

  private get text(): Store<string> {
    this.store ??= createStore(readSetting(VOCABULARY_KEY, ""));
    return this.store;
  }

  get = (): string => this.text.getSnapshot();

  set = (text: string): void => {
    this.text.set(text);
    const token = ++this.pendingSave;
    void getClock()
      .sleep(VOCABULARY_SAVE_DELAY_MS)
      .then(() => {
        if (token === this.pendingSave) writeSetting(VOCABULARY_KEY, text);
      });
  };

  subscribe = (listener: () => void): (() => void) => this.text.subscribe(listener);
}

export const vocabularyStore = new VocabularyStore();

export function useVocabulary(store: VocabularyStore = vocabularyStore): [string, (text: string) => void] {
  const text = useStore({ subscribe: store.subscribe, getSnapshot: store.get });
  return [text, store.set];
}
