// Sermon Mode: the sermon projects, newest first, each with its Church Profile, its last edit
// and whether a job runs on it; a project opens its workspace.
import { useState } from "react";
import { useNavigate } from "react-router";
import { failureText } from "../../shell/bridge/bridge";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter } from "../../shell/frame";
import { Badge, Button, Card, EmptyState, IconButton, Notice, Spinner, askConfirm } from "../../shell/kit";
import { useStore } from "../../shell/store";
import { churchProfileStore } from "./churchProfileStore";
import { useSermonJobs, sermonJobs } from "./sermonJobs";
import { sermonProjectStore } from "./sermonProjectStore";
import { churchDisplayName, type ChurchProfile, type SermonSummary } from "./sermonRecords";
import { useLoaded } from "./useLoaded";

export const PROFILE_DELETED = "Church Profile deleted";
export const DELETE_WHILE_WORKING = "Finish or cancel the running job before deleting";

/** The line under a sermon's title: its profile's name and when it was last edited. */
export function sermonDetails(summary: SermonSummary, profiles: ReadonlyMap<string, ChurchProfile>): string {
  const profile = profiles.get(summary.churchProfileId);
  const church = profile ? churchDisplayName(profile) : PROFILE_DELETED;
  const edited = new Date(summary.modifiedAt);
  return `${church} · Last edited ${Number.isNaN(edited.getTime()) ? summary.modifiedAt : edited.toLocaleString()}`;
}

export const deleteSermonQuestion = (title: string): string =>
  `“${title}” — its transcript, references and translation are deleted permanently. The recording itself is not touched.`;

async function loadList(): Promise<{ projects: SermonSummary[]; profiles: Map<string, ChurchProfile> }> {
  const [projects, profiles] = await Promise.all([sermonProjectStore.listProjects(), churchProfileStore.listProfiles().catch(() => [])]);
  return { projects, profiles: new Map(profiles.map((profile) => [profile.id, profile])) };
}

export function SermonModeScreen() {
  const navigate = useNavigate();
  const projectsRevision = useStore(sermonProjectStore.revision);
  const profilesRevision = useStore(churchProfileStore.revision);
  const jobs = useSermonJobs();
  const list = useLoaded(loadList, [projectsRevision, profilesRevision]);
  const [deleteError, setDeleteError] = useState<string | null>(null);

  const remove = async (summary: SermonSummary) => {
    if (!(await askConfirm("Delete this sermon?", deleteSermonQuestion(summary.title), "Delete sermon"))) return;
    setDeleteError(null);
    try {
      await sermonProjectStore.deleteProject(summary.id);
    } catch (error) {
      setDeleteError(failureText(error));
    }
  };

  return (
    <AppFrame nav={<Sidebar type="sermon" />}>
      <PageHeader
        title="Sermon Mode"
        subtitle="Transcripts of sermon recordings with their Bible references"
        actions={
          <Button variant="primary" icon="add" onClick={() => navigate("/sermon/new")}>
            New Sermon
          </Button>
        }
      />
      <PageBody>
        {list.status === "loading" && (
          <div className="flex items-center gap-2 text-sm text-slate-500">
            <Spinner /> Loading sermons…
          </div>
        )}
        {list.status === "failed" && <Notice tone="danger">Could not load sermon projects: {list.reason}</Notice>}
        {deleteError !== null && (
          <Notice tone="danger" onDismiss={() => setDeleteError(null)}>
            {deleteError}
          </Notice>
        )}
        {list.status === "ready" && list.value.projects.length === 0 && (
          <EmptyState
            fill
            icon="church"
            title="No sermons yet"
            description="Start with a recording of a sermon: Quillora transcribes it and finds the Bible passages the preacher cites."
            actions={
              <Button variant="primary" icon="add" onClick={() => navigate("/sermon/new")}>
                New Sermon
              </Button>
            }
          />
        )}
        {list.status === "ready" && list.value.projects.length > 0 && (
          <ul className="flex flex-col gap-2" aria-label="Sermons">
            {list.value.projects.map((summary) => {
              const working = [...jobs.values()].some((job) => job.sermonId === summary.id);
              return (
                <li key={summary.id}>
                  <Card padding="sm" className="flex items-center gap-3">
                    <button type="button" className="min-w-0 flex-1 text-left" onClick={() => navigate(`/sermon/${summary.id}`)}>
                      <div className="flex items-center gap-2">
                        <span className="truncate font-medium text-slate-900 dark:text-slate-100">{summary.title || "Untitled sermon"}</span>
                        {working && (
                          <Badge tone="info" dot>
                            Working
                          </Badge>
                        )}
                      </div>
                      <div className="truncate text-xs text-slate-500 dark:text-slate-400">{sermonDetails(summary, list.value.profiles)}</div>
                    </button>
                    <span title={working ? DELETE_WHILE_WORKING : undefined}>
                      <IconButton
                        icon="delete"
                        label="Delete sermon"
                        tooltip={working ? DELETE_WHILE_WORKING : "Delete sermon"}
                        tone="danger"
                        disabled={sermonJobs.isBusy(summary.id)}
                        onClick={() => void remove(summary)}
                      />
                    </span>
                  </Card>
                </li>
              );
            })}
          </ul>
        )}
      </PageBody>
      <StatusFooter />
    </AppFrame>
  );
}
