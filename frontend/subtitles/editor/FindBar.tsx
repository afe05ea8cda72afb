// Find and replace: the search term filters the table; "Replace all" rewrites every match.
import { memo, useState } from "react";
import { Button, Checkbox, TextInput } from "../../shell/kit";
import type { SubtitleEditorStore } from "./editorStore";
import type { FindOptions } from "./findReplace";

export interface FindBarProps {
  editor: SubtitleEditorStore;
  find: FindOptions;
  /** The blocks the table lists, and all of them. */
  listed: number;
  total: number;
}

export const FindBar = memo(function FindBar({ editor, find, listed, total }: FindBarProps) {
  const [replacement, setReplacement] = useState("");
  const [report, setReport] = useState<string | null>(null);
  const searching = find.term !== "";
  return (
    <div className="flex shrink-0 items-center gap-x-3 whitespace-nowrap border-b border-slate-200 px-3 py-1.5 dark:border-slate-800">
      <div className="w-56 min-w-[7rem] shrink">
        <TextInput
          inputSize="sm"
          icon="search"
          aria-label="Find"
          placeholder="Find"
          value={find.term}
          onChange={(event) => {
            setReport(null);
            editor.setFind({ term: event.target.value });
          }}
        />
      </div>
      <Checkbox label="Match case" checked={find.matchCase} onChange={(event) => editor.setFind({ matchCase: event.target.checked })} />
      <Checkbox label="Whole word" checked={find.wholeWord} onChange={(event) => editor.setFind({ wholeWord: event.target.checked })} />
      <div className="w-48 min-w-[7rem] shrink">
        <TextInput inputSize="sm" aria-label="Replace with" placeholder="Replace with" value={replacement} onChange={(event) => setReplacement(event.target.value)} />
      </div>
      <Button size="sm" disabled={!searching} onClick={() => setReport(editor.replaceAll(replacement))}>
        Replace all
      </Button>
      <span role="status" className="min-w-0 truncate text-xs text-slate-500 dark:text-slate-400">
        {report ?? (searching ? `${listed.toLocaleString()} of ${total.toLocaleString()} subtitles` : "")}
      </span>
    </div>
  );
});
