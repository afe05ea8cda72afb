// The vocabulary field of the Transcribe screen: one line, at most the shared limit, with a
// counter, and a note when the layout settings make Whisper ignore it.
import { useNavigate } from "react-router";
import { Field, LinkButton, TextInput, cx } from "../shell/kit";
import { loadSubtitleLayout } from "../subtitles/subtitleLayout";
import { codePointLength } from "../subtitles/textLength";
import { limitTypedVocabulary, VOCABULARY_LIMIT } from "./vocabulary";

export interface VocabularyHintProps {
  value: string;
  onChange: (text: string) => void;
}

export function VocabularyHint({ value, onChange }: VocabularyHintProps) {
  const navigate = useNavigate();
  const ignored = loadSubtitleLayout().reduceHallucinations && value.trim() !== "";
  // Counted in code points, so the input's own maxLength (UTF-16 units) is not the limit.
  const length = codePointLength(value);
  return (
    <Field label="Vocabulary" htmlFor="transcribe-vocabulary">
      <div className="relative">
        <TextInput
          id="transcribe-vocabulary"
          value={value}
          onChange={(event) => onChange(limitTypedVocabulary(value, event.target.value))}
          placeholder="Names and terms spoken in the audio, e.g. Goku, Vegeta, Saiyan (optional)"
          title="Whisper is nudged towards these spellings. Use names spoken in the audio — not the show or episode title, which Whisper may repeat."
          className={value !== "" ? "pr-20" : undefined}
        />
        {value !== "" && (
          <span
            data-testid="vocabulary-counter"
            className={cx(
              "pointer-events-none absolute right-2 top-1/2 -translate-y-1/2 text-xs tabular-nums",
              length > VOCABULARY_LIMIT * 0.9 ? "text-amber-600 dark:text-amber-400" : "text-slate-400",
            )}
          >
            {length}/{VOCABULARY_LIMIT}
          </span>
        )}
      </div>
      {ignored && (
        <p className="mt-1 text-xs text-amber-700 dark:text-amber-400">
          Not used: “Reduce hallucinations” is on, and Whisper then ignores the vocabulary.{" "}
          <LinkButton onClick={() => navigate("/settings/general")}>Change it in Settings</LinkButton>
        </p>
      )}
    </Field>
  );
}
