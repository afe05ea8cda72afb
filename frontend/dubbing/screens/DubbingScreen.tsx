// The Dubbing home screen: the user's dubbing projects, newest first, with their counts and a
// badge while one is being dubbed; the way into a project, the voice library and a new dubbing.
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { useNavigate } from "react-router";
import { useDependencies } from "../../dependencies/useDependencies";
import { failureText } from "../../shell/bridge/bridge";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter } from "../../shell/frame";
import { Badge, Button, Card, EmptyState, fileName, Icon, IconButton, Modal, Notice, stripExtension } from "../../shell/kit";
import { useStore } from "../../shell/store";
import { languageName } from "../../shell/languages";
import { hasAcknowledgedDubbingRights, INITIAL_CHOICES, type NewDubbingChoices } from "../newDubbing";
import type { DubbingProject } from "../project";
import { ProjectList } from "../projectList";
import { deleteDubbingProject } from "../projectStore";
import { dubbingJobs } from "../run/dubbingJobs";
import { ttsOptionsFor } from "../runOptions";
import type { ProjectListEntry } from "../views";
import { DubbingRuntimeCard, RUNTIME_ID } from "./DubbingRuntimeCard";
import { NewDubbingDialog } from "./NewDubbingDialog";

const mediaTitle = (project: DubbingProject): string => fileName(stripExtension(project.mediaPath));

/** "true,false,…": the running flags of the listed projects in list order. */
function useRunningKey(ids: readonly string[]): string {
  const snapshot = () => ids.map((id) => dubbingJobs.isRunning(id)).join(",");
  return useSyncExternalStore(dubbingJobs.subscribe, snapshot);
}

export function DubbingScreen() {
  const navigate = useNavigate();
  const { dependencies } = useDependencies();
  const runtime = dependencies[RUNTIME_ID];
  const version = runtime?.installed ? runtime.version : null;
  const tts = useMemo(() => ttsOptionsFor(version), [version]);
  const [list] = useState(() => new ProjectList());
  const { entries, errors, loading } = useStore(list);
  const runningKey = useRunningKey(entries.map((entry) => entry.project.id));
  const [acknowledged] = useState(hasAcknowledgedDubbingRights);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [choices, setChoices] = useState<NewDubbingChoices>(INITIAL_CHOICES);
  const [confirming, setConfirming] = useState<DubbingProject | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [deleteError, setDeleteError] = useState<string | null>(null);

  useEffect(() => {
    void list.load(tts);
  }, [list, tts, runningKey]);

  const remove = async () => {
    if (!confirming) return;
    setDeleting(true);
    setDeleteError(null);
    try {
      await deleteDubbingProject(confirming.id);
      setConfirming(null);
      void list.load(tts);
    } catch (error) {
      setDeleteError(failureText(error));
    } finally {
      setDeleting(false);
    }
  };

  const newDubbing = (
    <Button variant="primary" size="sm" icon="add" onClick={() => setDialogOpen(true)}>
      New dubbing
    </Button>
  );

  return (
    <AppFrame nav={<Sidebar type="dashboard" />}>
      <PageHeader
        title="Dubbing"
        subtitle="Dub a video into another language in the original voices, on this computer."
        actions={
          <Button variant="ghost" icon="library_music" onClick={() => navigate("/dubbing/voices")}>
            Voice library
          </Button>
        }
        toolbar={newDubbing}
      />
      <PageBody>
        <div className="flex flex-col gap-3">
          <DubbingRuntimeCard />
          {errors.map((error, i) => (
            <Notice key={i} tone="danger">
              {error}
            </Notice>
          ))}
          {!loading && entries.length === 0 ? (
            <EmptyState
              fill
              icon="dub"
              title="No dubbing projects yet"
              description="Pick a video, say which languages, and the dub speaks each translated line in the voice of the person who said it."
              actions={
                <Button variant="primary" icon="add" onClick={() => setDialogOpen(true)}>
                  New dubbing
                </Button>
              }
            />
          ) : (
            <ul className="flex flex-col gap-2" aria-label="Dubbing projects">
              {entries.map((entry) => (
                <ProjectRow
                  key={entry.project.id}
                  entry={entry}
                  onOpen={() => navigate(`/dubbing/${entry.project.id}`)}
                  onDelete={() => {
                    setDeleteError(null);
                    setConfirming(entry.project);
                  }}
                />
              ))}
            </ul>
          )}
        </div>
      </PageBody>
      <StatusFooter />
      <NewDubbingDialog open={dialogOpen} onClose={() => setDialogOpen(false)} choices={choices} onChoices={setChoices} acknowledged={acknowledged} />
      <Modal
        open={confirming !== null}
        onClose={() => setConfirming(null)}
        title="Delete this dubbing project?"
        description={
          confirming &&
          `“${mediaTitle(confirming)}”: its lines, voice samples, separated audio and spoken lines are deleted permanently. The video and any dubbed video already saved are not touched.`
        }
        footer={
          <>
            <Button variant="ghost" onClick={() => setConfirming(null)}>
              Cancel
            </Button>
            <Button variant="danger" icon="delete" loading={deleting} onClick={() => void remove()}>
              Delete project
            </Button>
          </>
        }
      >
        {deleteError && <Notice tone="danger">{deleteError}</Notice>}
      </Modal>
    </AppFrame>
  );
}

function ProjectRow({ entry, onOpen, onDelete }: { entry: ProjectListEntry; onOpen: () => void; onDelete: () => void }) {
  const { project, counts } = entry;
  const running = useSyncExternalStore(dubbingJobs.subscribe, () => dubbingJobs.isRunning(project.id));
  const lines = project.segments.length;
  return (
    <li>
      <Card padding="sm" className="flex items-center gap-2">
        <button type="button" onClick={onOpen} className="flex min-w-0 flex-1 items-center gap-3 rounded text-left">
          <span className="flex min-w-0 flex-1 flex-col gap-0.5">
            <span className="flex min-w-0 items-center gap-2">
              <span className="truncate font-medium text-slate-900 dark:text-slate-100">{mediaTitle(project)}</span>
              {running && <Badge tone="info">Dubbing</Badge>}
            </span>
            <span className="text-xs text-slate-600 dark:text-slate-300">
              {languageName(project.sourceLanguage)} to {languageName(project.targetLanguage)} · {lines} {lines === 1 ? "line" : "lines"} · Last edited{" "}
              {new Date(project.updatedAt).toLocaleString()}
            </span>
            <span className="min-h-4 text-xs text-slate-500 dark:text-slate-400" data-testid="project-counts">
              {counts}
            </span>
          </span>
          <Icon name="chevron_right" />
        </button>
        <IconButton icon="delete" tone="danger" label={running ? "Stop the run before deleting" : "Delete project"} disabled={running} onClick={onDelete} />
      </Card>
    </li>
  );
}
