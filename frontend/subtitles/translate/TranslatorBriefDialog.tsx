// The dialog that has the AI write a translator brief for the checked files, which the user
// reviews and then uses as their context note.
import { useEffect, useRef, useState } from "react";
import { Button, Field, Modal, Notice, TextArea, TextInput, formatCount } from "../../shell/kit";
import { getDeepSeekKey } from "../ai/provider";
import { isCancelled } from "../ai/cancellation";
import { updateCheckedFiles, type TranslationFile } from "./translationFiles";
import { briefDialogStart, sharedContextNote } from "./translateScreenModel";
import { writeTranslationBrief } from "./translatorBrief";

export const BRIEF_FAILED = "Couldn't write the context. Check your API key in Settings and try again.";
export const BRIEF_NOT_RECOGNISED =
  "The AI didn't recognise this title, so the brief comes from the dialogue alone. Check it for guesses, or add the year to the title and rewrite.";

export function TranslatorBriefDialog({ files, onClose }: { files: readonly TranslationFile[]; onClose: () => void }) {
  const [start] = useState(() => briefDialogStart(sharedContextNote(files), files[0]));
  const [title, setTitle] = useState(start.title);
  const [brief, setBrief] = useState(start.brief);
  const [loading, setLoading] = useState(false);
  const [notice, setNotice] = useState<{ tone: "danger" | "warning"; text: string } | null>(null);
  const request = useRef<AbortController | null>(null);

  useEffect(() => () => request.current?.abort(), []);

  const writeContextDraft = async () => {
    const first = files[0];
    const key = await getDeepSeekKey();
    if (!key || !first) return;
    request.current?.abort();
    const controller = new AbortController();
    request.current = controller;
    setLoading(true);
    setNotice(null);
    try {
      const result = await writeTranslationBrief({
        key,
        title,
        sourceLanguage: first.sourceLanguage,
        targetLanguage: first.targetLanguage,
        blocks: first.sourceSubtitles,
        signal: controller.signal,
      });
      if (controller.signal.aborted) return;
      if (result.brief === "") setNotice({ tone: "danger", text: BRIEF_FAILED });
      else {
        setBrief(result.brief);
        if (!result.recognised) setNotice({ tone: "warning", text: BRIEF_NOT_RECOGNISED });
      }
    } catch (error) {
      if (isCancelled(error) || controller.signal.aborted) return;
      console.error("[writeContextDraft] Failed:", error);
      setNotice({ tone: "danger", text: BRIEF_FAILED });
    } finally {
      if (request.current === controller) {
        request.current = null;
        setLoading(false);
      }
    }
  };

  const cancel = () => {
    request.current?.abort();
    onClose();
  };
  const use = () => {
    updateCheckedFiles({ contextNote: brief.trim() });
    onClose();
  };

  return (
    <Modal
      open
      onClose={cancel}
      size="lg"
      title="Write context with AI"
      description={`Reads the title and dialogue from across the file and writes a brief the translator gets with every batch: setting, characters, recurring terms and running jokes. Review it — it replaces the Context of ${formatCount(files.length, "selected file")}.`}
      footer={
        <>
          <Button variant="secondary" onClick={cancel}>
            Cancel
          </Button>
          <Button disabled={brief.trim() === "" || loading} onClick={use}>
            Use this context
          </Button>
        </>
      }
    >
      <div className="space-y-3">
        <div className="flex gap-2">
          <TextInput
            aria-label="Title"
            className="flex-1"
            placeholder="Title, e.g. Şaban Oğlu Şaban (1977)"
            value={title}
            onChange={(event) => setTitle(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter" && title.trim() !== "" && !loading) void writeContextDraft();
            }}
          />
          <Button loading={loading} disabled={title.trim() === "" || loading} onClick={() => void writeContextDraft()}>
            {brief.trim() === "" ? "Write" : "Rewrite"}
          </Button>
        </div>
        <Field label="Brief">
          <TextArea rows={10} placeholder="The brief appears here. You can edit it before using it." value={brief} onChange={(event) => setBrief(event.target.value)} />
        </Field>
        {notice && <Notice tone={notice.tone}>{notice.text}</Notice>}
      </div>
    </Modal>
  );
}
