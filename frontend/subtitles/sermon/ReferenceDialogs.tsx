// The two dialogs of a Bible reference: "Edit Bible reference" (book, chapter and verses of the
// translation) and the passage viewer with the verses' text and "Jump to sermon timestamp".
import { useEffect, useState } from "react";
import { failureText } from "../../shell/bridge/bridge";
import { Button, Modal, Notice, Select, Spinner } from "../../shell/kit";
import { BIBLE_BOOKS, bookDisplayName } from "../bible/bibleBooks";
import { getBiblePassage, listBibleTranslations, type BibleBookSummary, type BiblePassage, type BibleTranslationMeta } from "../bible/bibleCommands";
import { referenceLabel, type BibleReference } from "../bible/bibleReference";
import { changeChoice, choiceFits, doesNotFitText, versesIn, type ReferenceChoice } from "./referenceReview";

const numbers = (count: number) => Array.from({ length: count }, (_, i) => ({ value: String(i + 1), label: String(i + 1) }));
const WHOLE_CHAPTER = "whole";

export function EditReferenceDialog({
  reference,
  books,
  onSave,
  onClose,
}: {
  reference: BibleReference;
  books: readonly BibleBookSummary[];
  onSave: (choice: ReferenceChoice) => void;
  onClose: () => void;
}) {
  const original: ReferenceChoice = { bookId: reference.bookId, chapter: reference.chapter, startVerse: reference.startVerse, endVerse: reference.endVerse };
  const [choice, setChoice] = useState(original);
  const change = (next: Partial<ReferenceChoice>) => setChoice((current) => changeChoice(current, next));
  const chapters = books.find((book) => book.id === choice.bookId)?.chapterCount ?? 0;
  const verses = versesIn(books, choice.bookId, choice.chapter);
  const fits = choiceFits(choice, books);
  return (
    <Modal
      open
      onClose={onClose}
      title="Edit Bible reference"
      size="md"
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" disabled={!fits} onClick={() => onSave(choice)}>
            Save
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-3">
        {!choiceFits(original, books) && books.length > 0 && <Notice tone="warning">{doesNotFitText(original)}</Notice>}
        <div className="grid grid-cols-2 gap-3 text-sm">
          <label className="col-span-2 flex flex-col gap-1">
            Book
            <Select
              aria-label="Book"
              value={choice.bookId}
              options={BIBLE_BOOKS.map((book) => ({ value: book.id, label: book.aliases[0] }))}
              onChange={(event) => change({ bookId: event.target.value })}
            />
          </label>
          <label className="col-span-2 flex flex-col gap-1">
            Chapter
            <Select aria-label="Chapter" value={String(choice.chapter)} options={numbers(chapters)} onChange={(event) => change({ chapter: Number(event.target.value) })} />
          </label>
          <label className="flex flex-col gap-1">
            Start verse
            <Select aria-label="Start verse" value={String(choice.startVerse)} options={numbers(verses)} onChange={(event) => change({ startVerse: Number(event.target.value) })} />
          </label>
          <label className="flex flex-col gap-1">
            End verse
            <Select
              aria-label="End verse"
              value={choice.endVerse === null ? WHOLE_CHAPTER : String(choice.endVerse)}
              options={[{ value: WHOLE_CHAPTER, label: "Whole chapter" }, ...numbers(verses).slice(choice.startVerse - 1)]}
              onChange={(event) => change({ endVerse: event.target.value === WHOLE_CHAPTER ? null : Number(event.target.value) })}
            />
          </label>
        </div>
      </div>
    </Modal>
  );
}

export function PassageViewer({
  reference,
  translationId,
  onJump,
  onClose,
}: {
  reference: BibleReference;
  translationId: string;
  onJump: (seconds: number) => void;
  onClose: () => void;
}) {
  const [translations, setTranslations] = useState<BibleTranslationMeta[]>([]);
  const [chosen, setChosen] = useState(translationId);
  const [passage, setPassage] = useState<BiblePassage | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    listBibleTranslations().then(
      (list) => live && setTranslations(list),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  useEffect(() => {
    let live = true;
    setPassage(null);
    setError(null);
    getBiblePassage({ translationId: chosen, bookId: reference.bookId, chapter: reference.chapter, startVerse: reference.startVerse, endVerse: reference.endVerse }).then(
      (found) => live && setPassage(found),
      (failure: unknown) => live && setError(failureText(failure)),
    );
    return () => {
      live = false;
    };
  }, [chosen, reference]);

  return (
    <Modal
      open
      onClose={onClose}
      title={referenceLabel(reference)}
      size="lg"
      footer={
        <Button
          icon="schedule"
          onClick={() => {
            onJump(reference.startTimestamp);
            onClose();
          }}
        >
          Jump to sermon timestamp
        </Button>
      }
    >
      <div className="flex flex-col gap-3 text-sm">
        <Select
          aria-label="Translation"
          selectSize="sm"
          className="w-64"
          value={chosen}
          options={(translations.length > 0 ? translations : [{ translationId, name: translationId.toUpperCase() }]).map((entry) => ({ value: entry.translationId, label: entry.name }))}
          onChange={(event) => setChosen(event.target.value)}
        />
        {error !== null ? (
          <Notice tone="danger">{error}</Notice>
        ) : passage === null ? (
          <span className="flex items-center gap-2 text-slate-500">
            <Spinner /> Loading passage…
          </span>
        ) : (
          <ol className="flex flex-col gap-1.5" aria-label={`${bookDisplayName(reference.bookId)} passage`}>
            {passage.verses.map((verse) => (
              <li key={verse.verse} className="leading-relaxed">
                <sup className="mr-1 font-semibold text-slate-500">{verse.verse}</sup>
                {verse.text}
              </li>
            ))}
          </ol>
        )}
      </div>
    </Modal>
  );
}
