// The workspace's Bible references: finding them again with the rules or with the AI, the
// count of those waiting for review, each reference with its confidence, label, cited words and
// time, and the review actions; the ignored ones on their own list.
import { useEffect, useState } from "react";
import { Badge, Button, IconButton } from "../../shell/kit";
import { loadBooksForValidation, type BibleBookSummary } from "../bible/bibleCommands";
import { referenceLabel, type BibleReference } from "../bible/bibleReference";
import { EditReferenceDialog, PassageViewer } from "./ReferenceDialogs";
import {
  acceptReference,
  detectAgain,
  DETECT_TITLE,
  editReference,
  ignoreReference,
  NO_KEY_NOTE,
  NO_REFERENCES,
  NOTHING_IGNORED,
  referenceCounts,
  restoreReference,
} from "./referenceReview";
import type { SermonProject } from "./sermonRecords";
import { segmentClock } from "./workspaceView";

export interface ReferencesPanelProps {
  project: SermonProject;
  hasKey: boolean;
  /** The AI detection job's button state; null until the job is available. */
  aiDetection: { disabled: boolean; onStart: () => void } | null;
  onChange: (references: BibleReference[]) => void;
  onJump: (seconds: number) => void;
}

const CONFIDENCE_TONE = { high: "success", medium: "warning", low: "neutral" } as const;

function useBooks(translationId: string): readonly BibleBookSummary[] {
  const [books, setBooks] = useState<readonly BibleBookSummary[]>([]);
  useEffect(() => {
    let live = true;
    void loadBooksForValidation(translationId).then((found) => live && setBooks(found));
    return () => {
      live = false;
    };
  }, [translationId]);
  return books;
}

function ReferenceEntry({
  reference,
  onOpen,
  onChange,
  onEdit,
}: {
  reference: BibleReference;
  onOpen: () => void;
  onChange: (change: (references: readonly BibleReference[], id: string) => BibleReference[]) => void;
  onEdit: () => void;
}) {
  return (
    <li className="flex flex-col gap-1 rounded-md border border-slate-200 px-2.5 py-2 text-sm dark:border-slate-700" data-reference-id={reference.id}>
      <div className="flex items-center gap-1.5">
        <Badge tone={CONFIDENCE_TONE[reference.confidence]}>{reference.confidence}</Badge>
        {reference.status === "confirmed" && <Badge tone="info">confirmed</Badge>}
        <button type="button" className="truncate font-semibold text-blue-700 hover:underline dark:text-blue-300" onClick={onOpen}>
          {referenceLabel(reference)}
        </button>
        <span className="ml-auto font-mono text-xs tabular-nums text-slate-500">{segmentClock(reference.startTimestamp)}</span>
      </div>
      <p className="truncate text-xs text-slate-600 dark:text-slate-300" title={reference.originalText}>
        “{reference.originalText}”
      </p>
      <div className="flex items-center gap-0.5">
        {reference.status === "review" && <IconButton icon="check" size="sm" label="Accept" onClick={() => onChange(acceptReference)} />}
        {reference.status === "ignored" ? (
          <IconButton icon="undo" size="sm" label="Restore reference" onClick={() => onChange(restoreReference)} />
        ) : (
          <IconButton icon="visibility_off" size="sm" label="Ignore reference" onClick={() => onChange(ignoreReference)} />
        )}
        <IconButton icon="edit" size="sm" label="Edit Bible reference" onClick={onEdit} />
      </div>
    </li>
  );
}

export function ReferencesPanel({ project, hasKey, aiDetection, onChange, onJump }: ReferencesPanelProps) {
  const books = useBooks(project.bibleTranslationId);
  const [showIgnored, setShowIgnored] = useState(false);
  const [editing, setEditing] = useState<BibleReference | null>(null);
  const [viewing, setViewing] = useState<BibleReference | null>(null);
  const references = project.bibleReferences;
  const counts = referenceCounts(references);
  const listed = references.filter((reference) => (reference.status === "ignored") === showIgnored);
  const update = (id: string) => (change: (all: readonly BibleReference[], id: string) => BibleReference[]) => onChange(change(references, id));

  return (
    <section aria-label="Bible references" className="flex w-80 shrink-0 flex-col gap-2">
      <div className="flex items-center justify-between gap-2">
        <h2 className="text-sm font-semibold">Bible references</h2>
        <span className="text-xs text-slate-500 dark:text-slate-400" data-testid="reference-counts">
          {counts.shown}
        </span>
      </div>
      <div className="flex flex-wrap gap-1.5">
        <Button size="sm" icon="menu_book" title={DETECT_TITLE} onClick={() => onChange(detectAgain(project.segments, references, project.sermonLanguage, books))}>
          Detect references
        </Button>
        {aiDetection && (
          <Button size="sm" icon="auto_awesome" disabled={!hasKey || aiDetection.disabled} onClick={aiDetection.onStart}>
            AI-assisted detection
          </Button>
        )}
      </div>
      {aiDetection && !hasKey && <p className="text-xs text-slate-500 dark:text-slate-400">{NO_KEY_NOTE}</p>}
      {(counts.ignored > 0 || showIgnored) && (
        <button type="button" className="self-start text-xs text-blue-700 hover:underline dark:text-blue-300" onClick={() => setShowIgnored(!showIgnored)}>
          {showIgnored ? "Back to references" : `Show ignored (${counts.ignored})`}
        </button>
      )}
      {listed.length === 0 ? (
        <p className="text-sm text-slate-500 dark:text-slate-400">{showIgnored ? NOTHING_IGNORED : NO_REFERENCES}</p>
      ) : (
        <ul className="flex flex-col gap-1.5">
          {listed.map((reference) => (
            <ReferenceEntry key={reference.id} reference={reference} onOpen={() => setViewing(reference)} onChange={update(reference.id)} onEdit={() => setEditing(reference)} />
          ))}
        </ul>
      )}
      {editing && (
        <EditReferenceDialog
          reference={editing}
          books={books}
          onClose={() => setEditing(null)}
          onSave={(choice) => {
            onChange(editReference(references, editing.id, choice));
            setEditing(null);
          }}
        />
      )}
      {viewing && <PassageViewer reference={viewing} translationId={project.bibleTranslationId} onJump={onJump} onClose={() => setViewing(null)} />}
    </section>
  );
}
