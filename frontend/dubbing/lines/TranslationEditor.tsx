// A line's translation: edited as a draft, committed when the field is left, and committed too
// when the editor goes away with changes (a row scrolled out of the list never loses an edit).
import { useEffect, useRef, useState } from "react";
import { TextArea } from "../../shell/kit";

export interface TranslationEditorProps {
  lineId: string;
  text: string;
  disabled?: boolean;
  onCommit: (lineId: string, text: string) => void;
}

export function TranslationEditor({ lineId, text, disabled, onCommit }: TranslationEditorProps) {
  const [draft, setDraft] = useState(text);
  useEffect(() => setDraft(text), [text]);
  // What the removal commit needs, as of the last render.
  const latest = useRef({ lineId, text, draft, onCommit });
  latest.current = { lineId, text, draft, onCommit };
  useEffect(
    () => () => {
      const { lineId: id, text: stored, draft: pending, onCommit: commit } = latest.current;
      if (pending !== stored) commit(id, pending);
    },
    [],
  );
  return (
    <TextArea
      aria-label="Translation"
      placeholder="Not translated yet"
      rows={2}
      textareaSize="sm"
      value={draft}
      disabled={disabled}
      onChange={(event) => setDraft(event.target.value)}
      onBlur={() => {
        if (draft !== text) onCommit(lineId, draft);
      }}
    />
  );
}
