// The Voice library screen: the voices kept on this computer with their samples, the casts that
// group them, and the ways to add recordings, back up, share and import voice packs.
import { useMemo, useState, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { useClipPlayer } from "../dubbing/lines/useClipPlayer";
import { revealInFileManager } from "../media/mediaCommands";
import { failureText } from "../shell/bridge/bridge";
import { dialogs } from "../shell/bridge/pageServices";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter } from "../shell/frame";
import { AddButton, askConfirm, Button, Card, EmptyState, fileName, IconButton, Notice, Section, stripExtension } from "../shell/kit";
import { CastDialog } from "./CastDialog";
import { EditVoiceDialog } from "./EditVoiceDialog";
import { effectiveCast } from "./ChooseVoiceDialog";
import { ImportPackDialog } from "./ImportPackDialog";
import { SaveVoiceDialog } from "./SaveVoiceDialog";
import { VoiceCard } from "./VoiceCard";
import {
  backupState,
  counted,
  filterVoices,
  voiceLibraryDeleteVoice,
  voiceLibraryEditVoice,
  voiceLibraryExport,
  voiceLibraryInspectPack,
  voiceLibraryRemoveSample,
  voicePackFileName,
  voicesCutFromVideo,
  VOICE_PACK_EXTENSION,
  type ExportSelection,
  type LibraryCast,
  type LibraryView,
  type LibraryVoice,
  type PackSummary,
} from "./voiceLibraryClient";
import { CastFilter, VoiceSearch } from "./VoiceFilters";
import { useVoiceLibrary, voiceLibraryStore, type VoiceLibraryStore } from "./voiceLibraryStore";

const WAV_FILTER = { name: "WAV audio", extensions: ["wav"] };
const PACK_FILTER = { name: "Voice pack", extensions: [VOICE_PACK_EXTENSION] };

/** The voices an export of the selection holds, worked out as the library does. */
export function exportedVoices(library: LibraryView, selection: ExportSelection): LibraryVoice[] {
  if (selection.everything) return library.voices;
  const ids = new Set(selection.voiceIds ?? []);
  for (const cast of library.casts) if (selection.castIds?.includes(cast.id)) for (const id of cast.voiceIds) ids.add(id);
  return library.voices.filter((voice) => ids.has(voice.id));
}

/** The question asked before voices cut from a video leave this computer. */
export function fromVideoWarning(voices: readonly LibraryVoice[]): string {
  const names = voices.map((voice) => voice.name).join(", ");
  return `${names} ${voices.length === 1 ? "was" : "were"} cut from a video. Anyone you send this file to can make that voice say anything. Share it only if the person whose voice it is has agreed; using a real person's voice without permission is against the law in many places.`;
}

/** The chosen pack path, with the pack extension added when it is missing. */
export function withPackExtension(path: string): string {
  return path.toLowerCase().endsWith(`.${VOICE_PACK_EXTENSION}`) ? path : `${path}.${VOICE_PACK_EXTENSION}`;
}

/** The backup's name for the given time: the date in UTC. */
export const backupName = (now: Date): string => `Voice library backup ${now.toISOString().slice(0, 10)}`;

interface PendingRecording {
  path: string;
  voiceId: string | null;
}

export function VoiceLibraryScreen({ store = voiceLibraryStore }: { store?: VoiceLibraryStore }) {
  const navigate = useNavigate();
  const { library, error: loadError, loading } = useVoiceLibrary(store);
  const player = useClipPlayer();
  const [search, setSearch] = useState("");
  const [castFilter, setCastFilter] = useState("");
  const [success, setSuccess] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [recording, setRecording] = useState<PendingRecording | null>(null);
  const [editing, setEditing] = useState<LibraryVoice | null>(null);
  const [castSubject, setCastSubject] = useState<LibraryCast | "new" | null>(null);
  const [pendingImport, setPendingImport] = useState<{ path: string; summary: PackSummary } | null>(null);
  const [backingUp, setBackingUp] = useState(false);

  const cast = effectiveCast(library, castFilter);
  const shown = useMemo(() => {
    if (!library) return [];
    const members = cast === null ? null : new Set(library.casts.find((item) => item.id === cast)?.voiceIds);
    const voices = library.voices.filter((voice) => members === null || members.has(voice.id)).sort((a, b) => a.name.localeCompare(b.name));
    return filterVoices(library, voices, search);
  }, [library, cast, search]);
  const backup = library ? backupState(library) : "empty";
  const hasVoices = library !== null && library.voices.length > 0;

  const runAction = async (action: () => Promise<void>) => {
    setActionError(null);
    setSuccess(null);
    try {
      await action();
    } catch (failure) {
      setActionError(failureText(failure));
    }
  };

  const addRecording = async (voiceId: string | null) => {
    const picked = await dialogs.open({ multiple: false, filters: [WAV_FILTER] });
    const path = picked?.[0];
    if (path) setRecording({ path, voiceId });
  };

  const shareOrBackUp = async (selection: ExportSelection, name: string, share: boolean) => {
    if (!library) return;
    const risky = share ? voicesCutFromVideo(exportedVoices(library, selection)) : [];
    if (risky.length > 0 && !(await askConfirm("Share voices cut from a video?", fromVideoWarning(risky), "Share anyway"))) return;
    const chosen = await dialogs.save({ defaultPath: voicePackFileName(name), filters: [PACK_FILTER] });
    if (!chosen) return;
    const path = withPackExtension(chosen);
    await runAction(async () => {
      const result = await store.change(() => voiceLibraryExport(selection, path));
      setSuccess(`${counted(result.voices, "voice")} (${counted(result.samples, "sample")}) saved to ${fileName(path)}.`);
    });
  };

  const share = (selection: ExportSelection, name: string) => {
    shareOrBackUp(selection, name, true).catch((failure: unknown) => setActionError(failureText(failure)));
  };

  const backUp = async () => {
    setBackingUp(true);
    try {
      await shareOrBackUp({ everything: true }, backupName(new Date()), false);
    } catch (failure) {
      setActionError(failureText(failure));
    } finally {
      setBackingUp(false);
    }
  };

  const importPack = async () => {
    const picked = await dialogs.open({ multiple: false, filters: [PACK_FILTER] });
    const path = picked?.[0];
    if (!path) return;
    await runAction(async () => {
      const summary = await voiceLibraryInspectPack(path);
      setPendingImport({ path, summary });
    });
  };

  const deleteVoice = async (voice: LibraryVoice) => {
    const confirmed = await askConfirm(
      `Delete ${voice.name}?`,
      `${voice.name} and its ${counted(voice.samples.length, "sample")} are deleted from the voice library. Dubbing projects that use this voice keep their own copy and do not change.`,
      "Delete voice",
    );
    if (confirmed) await runAction(() => store.change(() => voiceLibraryDeleteVoice(voice.id)));
  };

  const shownError = actionError ?? loadError ?? player.error;
  const addRecordingButton = (variant: "primary" | "secondary") => (
    <AddButton kind="recordings" size={variant === "primary" ? "md" : "sm"} variant={variant} onClick={() => void addRecording(null)} />
  );
  const importButton = (size: "sm" | "md") => (
    <Button size={size} icon="download" onClick={() => void importPack()}>
      Import
    </Button>
  );

  return (
    <AppFrame nav={<Sidebar type="dashboard" />}>
      <PageHeader
        title="Voice library"
        subtitle="Voices kept on this computer, so an actor sounds the same in every video you dub."
        actions={
          <Button variant="ghost" icon="arrow_back" onClick={() => navigate("/dubbing")}>
            All dubbing projects
          </Button>
        }
        toolbar={
          <div className="flex w-full flex-wrap items-center gap-2">
            {addRecordingButton("secondary")}
            <div className="h-5 w-px bg-slate-200 dark:bg-slate-700" />
            <div className="w-56 shrink-0">
              <VoiceSearch value={search} onChange={setSearch} />
            </div>
            {library !== null && library.casts.length > 0 && (
              <CastFilter casts={library.casts} value={cast ?? ""} onChange={setCastFilter} />
            )}
            <Button size="sm" icon="backup" loading={backingUp} disabled={!hasVoices} onClick={() => void backUp()}>
              Back up
            </Button>
            {importButton("sm")}
            {hasVoices && (
              <Button variant="ghost" size="sm" icon="open_in_new" className="ml-auto" onClick={() => void revealInFileManager(library.folder)}>
                Show folder
              </Button>
            )}
          </div>
        }
      />
      <PageBody>
        <div className="flex flex-col gap-4">
          {shownError !== null && (
            <Notice tone="danger" onDismiss={actionError !== null ? () => setActionError(null) : undefined}>
              {shownError}
            </Notice>
          )}
          {success !== null && (
            <Notice tone="success" onDismiss={() => setSuccess(null)}>
              {success}
            </Notice>
          )}
          {(backup === "never" || backup === "stale") && (
            <Notice
              tone="warning"
              title={backup === "never" ? "The voice library has no backup" : "The voice library changed since its last backup"}
              action={
                <Button size="sm" icon="backup" loading={backingUp} onClick={() => void backUp()}>
                  Back up now
                </Button>
              }
            >
              The voices live only on this computer. Back them up to one file you keep elsewhere; Import puts them back on this or another computer.
            </Notice>
          )}
          {library !== null && library.voices.length === 0 ? (
            <EmptyState
              icon="library_music"
              title="No voices yet"
              description="In a dubbing project, use “Save to library” on a speaker to keep their voice for every video. You can also add a recording of your own voice, or of a voice actor who agreed to it, or import a voice pack."
              actions={
                <>
                  {addRecordingButton("primary")}
                  {importButton("md")}
                </>
              }
            />
          ) : (
            <>
              {library !== null && (
                <Section
                  title="Casts"
                  description="A cast groups voices, e.g. a series or a film's actors, to share together and to narrow the list when choosing a voice."
                  action={
                    <Button size="xs" icon="add" onClick={() => setCastSubject("new")}>
                      New cast
                    </Button>
                  }
                >
                  {library.casts.length === 0 ? (
                    <p className="text-sm text-slate-500 dark:text-slate-400">No casts yet.</p>
                  ) : (
                    <div className="flex flex-wrap gap-2">
                      {library.casts.map((item) => (
                        <CastCard
                          key={item.id}
                          cast={item}
                          onShare={() => share({ castIds: [item.id] }, item.name)}
                          onEdit={() => setCastSubject(item)}
                        />
                      ))}
                    </div>
                  )}
                </Section>
              )}
              <Section title={library ? counted(library.voices.length, "voice") : "Voices"}>
                <VoiceList loading={loading && library === null} empty={library !== null && shown.length === 0}>
                  {library !== null &&
                    shown.map((voice) => (
                      <VoiceCard
                        key={voice.id}
                        voice={voice}
                        library={library}
                        player={player}
                        onAddSample={() => void addRecording(voice.id)}
                        onShare={() => share({ voiceIds: [voice.id] }, voice.name)}
                        onEdit={() => setEditing(voice)}
                        onDelete={() => void deleteVoice(voice)}
                        onSpeakFrom={(hash) => void runAction(() => store.change(() => voiceLibraryEditVoice({ voiceId: voice.id, speakingSample: hash })))}
                        onRemoveSample={(hash) => void runAction(() => store.change(() => voiceLibraryRemoveSample(voice.id, hash)))}
                      />
                    ))}
                </VoiceList>
              </Section>
            </>
          )}
        </div>
      </PageBody>
      <StatusFooter>{library ? `${counted(library.voices.length, "voice")} · ${counted(library.casts.length, "cast")}` : "Loading…"}</StatusFooter>
      {recording !== null && (
        <SaveVoiceDialog
          open
          onClose={() => setRecording(null)}
          samplePath={recording.path}
          voiceId={recording.voiceId}
          defaultName={stripExtension(fileName(recording.path))}
          defaultOrigin="own"
          label={fileName(recording.path)}
          onSaved={(added) => setSuccess(`Saved to ${added.voice.name}.`)}
          store={store}
        />
      )}
      {editing !== null && library !== null && <EditVoiceDialog voice={editing} library={library} onClose={() => setEditing(null)} store={store} />}
      {castSubject !== null && library !== null && (
        <CastDialog cast={castSubject === "new" ? null : castSubject} library={library} onClose={() => setCastSubject(null)} store={store} />
      )}
      {pendingImport !== null && (
        <ImportPackDialog
          path={pendingImport.path}
          summary={pendingImport.summary}
          onClose={() => setPendingImport(null)}
          onImported={(text) => {
            setPendingImport(null);
            setSuccess(text);
          }}
          store={store}
        />
      )}
    </AppFrame>
  );
}

function VoiceList({ loading, empty, children }: { loading: boolean; empty: boolean; children: ReactNode }) {
  if (loading) return <p className="text-sm text-slate-500 dark:text-slate-400">Loading…</p>;
  if (empty) return <p className="text-sm text-slate-500 dark:text-slate-400">No voices match.</p>;
  return <div className="flex flex-col gap-2">{children}</div>;
}

function CastCard({ cast, onShare, onEdit }: { cast: LibraryCast; onShare: () => void; onEdit: () => void }) {
  return (
    <Card padding="sm" className="flex w-56 items-center gap-2">
      <div className="min-w-0 flex-1">
        <div className="truncate text-sm font-semibold">{cast.name}</div>
        <div className="text-xs text-slate-500 dark:text-slate-400">{counted(cast.voiceIds.length, "voice")}</div>
      </div>
      <IconButton icon="share" label={`Share ${cast.name}`} disabled={cast.voiceIds.length === 0} onClick={onShare} />
      <IconButton icon="edit" label={`Edit ${cast.name}`} onClick={onEdit} />
    </Card>
  );
}
