// The busy flag and the refusal text of a dialog that changes the voice library.
import { useState } from "react";
import { failureText } from "../shell/bridge/bridge";
import type { VoiceLibraryStore } from "./voiceLibraryStore";

export interface LibraryChange {
  busy: boolean;
  /** The last refusal, shown in the dialog; cleared when the next change starts. */
  error: string | null;
  /** Runs the action as a store change; hands its result to `done`, or keeps its failure as the error. */
  run: <T>(action: () => Promise<T>, done: (result: T) => void) => Promise<void>;
  /** Clears the error, as when the dialog opens again. */
  reset: () => void;
}

export function useLibraryChange(store: VoiceLibraryStore): LibraryChange {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = async <T>(action: () => Promise<T>, done: (result: T) => void) => {
    setBusy(true);
    setError(null);
    let result: T;
    try {
      result = await store.change(action);
    } catch (failure) {
      setError(failureText(failure));
      return;
    } finally {
      setBusy(false);
    }
    done(result);
  };
  return { busy, error, run, reset: () => setError(null) };
}
