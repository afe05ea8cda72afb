// The Translate screen: a list of subtitle files, each translated with AI into its target
// language and written beside its source. The list and the running translation live in
// module stores (translationFiles, translationRun); this file only shows them.
import { useEffect, useId, useRef, useState } from "react";
import { Link, useNavigate } from "react-router";
import { useDependencies } from "../../dependencies/useDependencies";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter } from "../../shell/frame";
import { useFileDrops } from "../../shell/useFileDrops";
import {
  AddButton,
  Badge,
  Button,
  BusyOverlay,
  Checkbox,
  ChoiceTile,
  DropOverlay,
  EmptyState,
  Field,
  IconButton,
  Icon,
  Modal,
  Notice,
  Popover,
  ProgressBar,
  Select,
  TextInput,
  formatCount,
} from "../../shell/kit";
import { languageName, languageOptions } from "../../shell/languages";
import { setTranslationTargetLanguage } from "../../shell/settings/generalSettings";
import { AI_PROVIDERS_PLACE, AI_PROVIDERS_ROUTE, NO_PROVIDER_TEXT, NO_PROVIDER_TITLE, retryLine } from "../ai/aiMessages";
import { BatchSettings } from "../ai/BatchSettings";
import { getDeepSeekKey } from "../ai/provider";
import { addDroppedPaths, addFolderFromDialog, addSubtitlesFromDialog, useAddingFiles } from "./translationAdding";
import {
  checkAll,
  checkedFiles,
  flushTranslationList,
  focusFile,
  removeAll,
  removeFile,
  restoreTranslationList,
  toggleChecked,
  updateCheckedFiles,
  updateFile,
  useTranslationList,
  type TranslationFile,
  uncheckAll,
} from "./translationFiles";
import { cancelTranslation, translateCheckedFiles, translateCurrentFile, useTranslationRun, type TranslationRunState } from "./translationRun";
import { CONTEXT_LINE_CHOICES, STYLE_TILES, setTranslationSettings, useTranslationSettings } from "./translationSettings";
import { sharedContextNote, sharedTarget, statusParts, translateButton } from "./translateScreenModel";
import { TranslatorBriefDialog } from "./TranslatorBriefDialog";

const NO_CHECKS_TITLE = "Select one or more files first";
const CONTEXT_TITLE = "Optional context for AI translation";

/** Whether a key is stored; null until the store has answered. */
function useStoredKey(): boolean | null {
  const [hasKey, setHasKey] = useState<boolean | null>(null);
  useEffect(() => {
    let live = true;
    getDeepSeekKey().then(
      (key) => live && setHasKey(key !== null),
      () => live && setHasKey(false),
    );
    return () => {
      live = false;
    };
  }, []);
  return hasKey;
}

export function TranslationSettingsPanel() {
  const [open, setOpen] = useState(false);
  const settings = useTranslationSettings();
  const contextId = useId();
  const style = STYLE_TILES.find((tile) => tile.style === settings.style) ?? STYLE_TILES[1];
  return (
    <Popover
      open={open}
      onClose={() => setOpen(false)}
      align="end"
      className="w-80 space-y-3 p-3"
      trigger={
        <Button size="sm" variant="secondary" icon="tune" aria-expanded={open} onClick={() => setOpen((value) => !value)}>
          Translation settings
        </Button>
      }
    >
      <div>
        <div className="mb-1 text-xs font-semibold">Style</div>
        <div className="grid grid-cols-3 gap-1.5">
          {STYLE_TILES.map((tile) => (
            <ChoiceTile key={tile.style} selected={tile.style === settings.style} title={tile.title} onClick={() => setTranslationSettings({ style: tile.style })}>
              {tile.label}
            </ChoiceTile>
          ))}
        </div>
        <div className="mt-1 text-xs text-slate-500">{style.line}</div>
      </div>
      <BatchSettings value={settings} onChange={(choice) => setTranslationSettings(choice)} />
      <Field label="Context lines" htmlFor={contextId}>
        <Select id={contextId} selectSize="sm" options={CONTEXT_LINE_CHOICES} value={String(settings.contextSize)} onChange={(event) => setTranslationSettings({ contextSize: Number(event.target.value) })} />
      </Field>
      <div className="flex items-center justify-between text-sm">
        <span>Metric units</span>
        <Button
          size="xs"
          variant="secondary"
          title="Convert imperial to metric (mi→km, °F→°C, lb→kg) for applicable target languages"
          onClick={() => setTranslationSettings({ useMetricConversion: !settings.useMetricConversion })}
        >
          {settings.useMetricConversion ? "On" : "Off"}
        </Button>
      </div>
    </Popover>
  );
}

function RunDialog({ run }: { run: TranslationRunState }) {
  const progress = run.progress;
  const phase = progress ? `${progress.phase.charAt(0).toUpperCase()}${progress.phase.slice(1)}…` : "Preparing…";
  const total = progress?.total ?? 0;
  const fraction = (done: number, all: number) => (all > 0 ? (done / all) * 100 : 0);
  return (
    <Modal open onClose={() => undefined} hideClose size="md" title={run.kind === "bulk" ? "Bulk translation" : "Translating subtitles"} description={phase}
      footer={<Button variant="secondary" onClick={() => cancelTranslation()}>Cancel</Button>}>
      <div className="space-y-2">
        {run.kind === "bulk" && <ProgressBar value={fraction(run.fileNumber - 1, run.fileCount)} label={`File ${run.fileNumber} / ${run.fileCount} — ${run.fileName}`} />}
        <ProgressBar value={fraction(progress?.current ?? 0, total)} label={`Subtitles ${progress?.current ?? 0} / ${total}`} />
        <ProgressBar value={fraction(progress?.batchesCompleted ?? 0, progress?.totalBatches ?? 0)} label={`Batches ${progress?.batchesCompleted ?? 0} / ${progress?.totalBatches ?? 0}`} />
        {progress?.retrying && <div className="text-xs text-amber-700 dark:text-amber-400">{retryLine(progress.retrying)}</div>}
        {total > 0 && <div className="text-xs text-slate-500">{`Batched: ~${Math.ceil(total / run.batchSize)} API calls instead of ${total}`}</div>}
      </div>
    </Modal>
  );
}

function FileCard({ file, focused, checked }: { file: TranslationFile; focused: boolean; checked: boolean }) {
  return (
    <div
      role="listitem"
      aria-current={focused}
      onClick={() => focusFile(file.id)}
      className={`flex flex-col gap-2 rounded-lg border p-3 ${focused ? "border-blue-500" : "border-slate-200 dark:border-slate-700"}`}
    >
      <div className="flex items-center gap-2">
        <Checkbox bare aria-label={`Select ${file.fileName}`} checked={checked} onChange={() => toggleChecked(file.id)} onClick={(event) => event.stopPropagation()} />
        <Icon name="subtitles" className="text-[18px] text-slate-500" />
        <span className="min-w-0 flex-1 truncate text-sm font-medium" title={file.path}>
          {file.fileName}
        </span>
        <span className="text-xs text-slate-500">{formatCount(file.sourceSubtitles.length, "block")}</span>
        <Badge>{languageName(file.sourceLanguage)}</Badge>
        {file.targetLanguage !== "" && <Badge tone="info">{`→ ${languageName(file.targetLanguage)}`}</Badge>}
        <IconButton icon="close" label="Remove file" onClick={(event) => (event.stopPropagation(), removeFile(file.id))} />
      </div>
      <div className="flex items-center gap-3" onClick={(event) => event.stopPropagation()}>
        <span title="Fold ASR correction into the translation pass">
          <Checkbox label="Whisper-generated" checked={file.isWhisperGenerated} onChange={(event) => updateFile(file.id, { isWhisperGenerated: event.target.checked })} />
        </span>
        <TextInput
          inputSize="sm"
          className="flex-1"
          placeholder="Context (show/movie/notes)"
          title={CONTEXT_TITLE}
          value={file.contextNote}
          onChange={(event) => updateFile(file.id, { contextNote: event.target.value })}
        />
      </div>
    </div>
  );
}

/** Why Translate and the brief are disabled without a key, and where to add one. */
function NoProviderNotice() {
  return (
    <Notice tone="warning" title={NO_PROVIDER_TITLE}>
      {"Add an AI provider key in "}
      <Link to={AI_PROVIDERS_ROUTE} className="font-medium underline">
        {AI_PROVIDERS_PLACE}
      </Link>
      .
    </Notice>
  );
}

function MissingTools({ tools, empty }: { tools: readonly string[]; empty: boolean }) {
  const navigate = useNavigate();
  if (tools.length === 0) return null;
  const names = tools.join(" and ");
  if (empty) {
    return (
      <Notice tone="warning" title="Required tools missing" action={<Button size="sm" onClick={() => navigate("/settings")}>Dependencies</Button>}>
        {`${names} are required to scan videos and load files. Install them in Settings.`}
      </Notice>
    );
  }
  return (
    <Notice tone="warning">
      {`${names} required for video. Install in `}
      <Link to="/settings">Settings → Dependencies</Link>.
    </Notice>
  );
}

export function TranslateScreen() {
  const state = useTranslationList();
  const run = useTranslationRun();
  const storedKey = useStoredKey();
  const hasKey = storedKey === true;
  const dragging = useFileDrops((paths) => void addDroppedPaths(paths), "Translate");
  const adding = useAddingFiles();
  const deps = useDependencies();
  const [briefOpen, setBriefOpen] = useState(false);
  const restoredOnce = useRef(false);

  useEffect(() => {
    if (!restoredOnce.current) {
      restoredOnce.current = true;
      void restoreTranslationList();
    }
    return () => void flushTranslationList();
  }, []);

  const checked = checkedFiles(state);
  const hasChecks = checked.length > 0;
  const button = translateButton(state, run, hasKey);
  const missingTools = deps.isCoreDependenciesChecked ? deps.missingCoreDependencies : [];
  const status = state.files.length === 0 ? "No files added" : statusParts(state, hasKey).join(" · ");

  const onTranslate = () => {
    if (state.checkedIds.length > 1) void translateCheckedFiles();
    else void translateCurrentFile(state.checkedIds[0]);
  };
  const onTarget = (code: string) => {
    setTranslationTargetLanguage(code);
    updateCheckedFiles({ targetLanguage: code });
  };

  const addButtons = (
    <>
      <AddButton kind="subtitles" size="sm" onClick={() => void addSubtitlesFromDialog()} />
      <AddButton kind="folder" size="sm" variant="secondary" onClick={() => void addFolderFromDialog()} />
    </>
  );

  const toolbar =
    state.files.length === 0 ? undefined : (
      <>
        <div className="w-48" title={hasChecks ? "Set target language for selected files" : NO_CHECKS_TITLE}>
          <Select selectSize="sm" aria-label="Target" placeholder="Select target…" options={languageOptions} value={sharedTarget(checked)} disabled={!hasChecks} onChange={(event) => onTarget(event.target.value)} />
        </div>
        <TextInput
          inputSize="sm"
          aria-label="Context"
          className="w-56"
          placeholder={checked.length > 1 ? "Apply to selected files" : "Show / movie / notes"}
          title={CONTEXT_TITLE}
          disabled={!hasChecks}
          value={sharedContextNote(checked)}
          onChange={(event) => updateCheckedFiles({ contextNote: event.target.value })}
        />
        <Button
          size="sm"
          variant="secondary"
          icon="auto_awesome"
          disabled={!hasChecks || !hasKey}
          title={!hasChecks ? NO_CHECKS_TITLE : !hasKey ? NO_PROVIDER_TEXT : "Write a brief of the film for the translator: setting, characters, recurring terms and jokes"}
          onClick={() => setBriefOpen(true)}
        >
          Write context with AI
        </Button>
        <TranslationSettingsPanel />
        <Button size="sm" icon="translate" disabled={button.disabled} title={button.title} onClick={onTranslate}>
          {button.label}
        </Button>
      </>
    );

  return (
    <AppFrame nav={<Sidebar type="dashboard" />}>
      <PageHeader
        title="Translate"
        subtitle={state.files.length === 0 ? undefined : `${state.checkedIds.length} of ${state.files.length} selected`}
        actions={addButtons}
        toolbar={toolbar}
      />
      <PageBody className="relative">
        {dragging && <DropOverlay />}
        {adding && <BusyOverlay message="Loading…" />}
        <MissingTools tools={missingTools} empty={state.files.length === 0} />
        {storedKey === false && <NoProviderNotice />}
        {state.files.length === 0 ? (
          <EmptyState fill dropTarget icon="translate" title="No files yet" description="Add the subtitle files you want translated, or drop them anywhere on this window." actions={addButtons} />
        ) : (
          <section className="space-y-2">
            <div className="flex items-center gap-2">
              <h2 className="flex-1 text-sm font-semibold">{`Files (${state.files.length})`}</h2>
              <Button size="xs" variant="ghost" onClick={checkAll}>Check all</Button>
              <Button size="xs" variant="ghost" onClick={uncheckAll}>Uncheck all</Button>
              <Button size="xs" variant="ghost" tone="danger" onClick={removeAll}>Remove all</Button>
            </div>
            <div role="list" className="space-y-2">
              {state.files.map((file) => (
                <FileCard key={file.id} file={file} focused={file.id === state.selectedId} checked={state.checkedIds.includes(file.id)} />
              ))}
            </div>
          </section>
        )}
      </PageBody>
      <StatusFooter status={status} tone={hasKey && state.files.length > 0 ? "success" : "neutral"} />
      {run && <RunDialog run={run} />}
      {briefOpen && <TranslatorBriefDialog files={checked} onClose={() => setBriefOpen(false)} />}
    </AppFrame>
  );
}
