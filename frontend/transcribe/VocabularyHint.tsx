// The vocabulary field of the Transcribe screen: one line, at most the shared limit, with a
// counter, a "Suggest" popover that asks the AI provider for names, and a note when the
// layout settings make Whisper ignore it.
import { useEffect, useState, useSyncExternalStore } from "react";
import { useNavigate } from "react-router";
import { Button, Field, LinkButton, Popover, TextInput, cx } from "../shell/kit";
import { loadSubtitleLayout } from "../subtitles/subtitleLayout";
import { codePointLength } from "../subtitles/textLength";
import { getDeepSeekKey } from "../subtitles/ai/provider";
import { limitTypedVocabulary, VOCABULARY_LIMIT } from "./vocabulary";
import { fileNamesMessage, fileNamesSummary, SUGGESTION_FAILED, VocabularySuggester } from "./vocabularySuggestion";

export interface VocabularyHintProps {
  value: string;
  onChange: (text: string) => void;
  /** The names of the files to transcribe; none in the live panel. */
  fileNames?: readonly string[];
}

function useHasKey(): boolean {
  const [hasKey, setHasKey] = useState(false);
  useEffect(() => {
    let live = true;
    getDeepSeekKey()
      .then((key) => live && setHasKey(key !== null))
      .catch(() => live && setHasKey(false));
    return () => {
      live = false;
    };
  }, []);
  return hasKey;
}

export function VocabularyHint({ value, onChange, fileNames = [] }: VocabularyHintProps) {
  const navigate = useNavigate();
  const ignored = loadSubtitleLayout().reduceHallucinations && value.trim() !== "";
  // Counted in code points, so the input's own maxLength (UTF-16 units) is not the limit.
  const length = codePointLength(value);
  return (
    <Field label="Vocabulary" htmlFor="transcribe-vocabulary">
      <div className="flex items-center gap-2">
        <div className="relative flex-1">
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
        <SuggestButton fileNames={fileNames} onText={onChange} />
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

function SuggestButton({ fileNames, onText }: { fileNames: readonly string[]; onText: (text: string) => void }) {
  const hasKey = useHasKey();
  const [suggester] = useState(() => new VocabularySuggester());
  const state = useSyncExternalStore(suggester.subscribe, suggester.getSnapshot);
  const [open, setOpen] = useState(false);
  const [title, setTitle] = useState("");
  // Leaving the screen aborts a running request.
  useEffect(() => () => suggester.abort(), [suggester]);

  const openPopover = () => {
    suggester.reset();
    setTitle("");
    setOpen(true);
  };
  const ask = (user: string) => {
    void suggester.suggest(user, onText).then((filled) => {
      if (filled) setOpen(false);
    });
  };
  const askTitle = () => {
    if (title.trim() !== "") ask(title.trim());
  };
  const loading = state === "loading";

  return (
    <Popover
      open={open}
      onClose={() => setOpen(false)}
      align="end"
      className="w-80 p-3"
      trigger={
        <Button
          icon="auto_awesome"
          disabled={!hasKey}
          title={hasKey ? "Suggest names with AI" : "Add a DeepSeek key in Settings → AI Providers to use this"}
          onClick={() => (open ? setOpen(false) : openPopover())}
        >
          Suggest
        </Button>
      }
    >
      <div className="flex flex-col gap-2 text-sm">
        <div className="font-semibold">Suggest vocabulary with AI</div>
        <p className="text-xs text-slate-500 dark:text-slate-400">Looks up the characters and places of a show or film. Replaces what is in the field.</p>
        <Button
          icon="description"
          loading={loading}
          disabled={fileNames.length === 0}
          title={fileNames.length === 0 ? "Check at least one file first" : undefined}
          onClick={() => ask(fileNamesMessage(fileNames))}
          wrap
        >
          From the file names: {fileNamesSummary(fileNames)}
        </Button>
        <div className="flex gap-2">
          <TextInput
            inputSize="sm"
            aria-label="Title"
            placeholder="Or type a title…"
            value={title}
            onChange={(event) => setTitle(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") askTitle();
            }}
          />
          <Button loading={loading} disabled={title.trim() === ""} onClick={askTitle}>
            Go
          </Button>
        </div>
        {state === "error" && <p className="text-xs text-red-600 dark:text-red-400">{SUGGESTION_FAILED}</p>}
      </div>
    </Popover>
  );
}
