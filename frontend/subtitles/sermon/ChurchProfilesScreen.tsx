// Church Profiles: the list of profiles by name and the editor of one profile (its speakers,
// vocabulary and the defaults a new sermon takes from it).
import { useState } from "react";
import { failureText } from "../../shell/bridge/bridge";
import { getClock } from "../../shell/clock";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter } from "../../shell/frame";
import { Button, Card, EmptyState, IconButton, Notice, Spinner, askConfirm } from "../../shell/kit";
import { useStore } from "../../shell/store";
import { ChurchProfileEditor } from "./ChurchProfileEditor";
import { churchProfileStore } from "./churchProfileStore";
import { deleteProfileQuestion } from "./profileEditor";
import { sermonProjectStore } from "./sermonProjectStore";
import { churchDisplayName, newChurchProfile, type ChurchProfile } from "./sermonRecords";
import { useLoaded } from "./useLoaded";

export function ChurchProfilesScreen() {
  const revision = useStore(churchProfileStore.revision);
  const list = useLoaded(churchProfileStore.listProfiles, [revision]);
  const [editing, setEditing] = useState<{ profile: ChurchProfile; isNew: boolean } | null>(null);
  const [error, setError] = useState<string | null>(null);

  const startNew = () => setEditing({ profile: newChurchProfile(getClock().now()), isNew: true });

  const remove = async (profile: ChurchProfile) => {
    setError(null);
    try {
      const users = await sermonProjectStore.countProjectsOfProfile(profile.id);
      if (!(await askConfirm("Delete this Church Profile?", deleteProfileQuestion(profile, users), "Delete profile"))) return;
      await churchProfileStore.deleteProfile(profile.id);
    } catch (failure) {
      setError(failureText(failure));
    }
  };

  return (
    <AppFrame nav={<Sidebar type="sermon" />}>
      <PageHeader
        title="Church Profiles"
        subtitle="Speakers, vocabulary and defaults for each church"
        actions={
          <Button variant="primary" icon="add" onClick={startNew}>
            New Church Profile
          </Button>
        }
      />
      <PageBody>
        {list.status === "loading" && (
          <div className="flex items-center gap-2 text-sm text-slate-500">
            <Spinner /> Loading Church Profiles…
          </div>
        )}
        {list.status === "failed" && <Notice tone="danger">Could not load Church Profiles: {list.reason}</Notice>}
        {error !== null && (
          <Notice tone="danger" onDismiss={() => setError(null)}>
            {error}
          </Notice>
        )}
        {list.status === "ready" && list.value.length === 0 && (
          <EmptyState
            fill
            icon="groups"
            title="No Church Profiles yet"
            description="A Church Profile holds the speakers, vocabulary, and defaults a sermon uses."
            actions={
              <Button variant="primary" icon="add" onClick={startNew}>
                New Church Profile
              </Button>
            }
          />
        )}
        {list.status === "ready" && list.value.length > 0 && (
          <ul className="flex flex-col gap-2" aria-label="Church Profiles">
            {list.value.map((profile) => (
              <li key={profile.id}>
                <Card padding="sm" className="flex items-center gap-3">
                  <button type="button" className="min-w-0 flex-1 text-left" onClick={() => setEditing({ profile, isNew: false })}>
                    <div className="truncate font-medium text-slate-900 dark:text-slate-100">{churchDisplayName(profile)}</div>
                    <div className="text-xs text-slate-500 dark:text-slate-400">
                      {profile.speakers.length === 1 ? "1 speaker" : `${profile.speakers.length.toLocaleString()} speakers`} · {profile.defaultLanguage.toUpperCase()}
                    </div>
                  </button>
                  <IconButton icon="edit" label="Edit Church Profile" onClick={() => setEditing({ profile, isNew: false })} />
                  <IconButton icon="delete" label="Delete Church Profile" tone="danger" onClick={() => void remove(profile)} />
                </Card>
              </li>
            ))}
          </ul>
        )}
      </PageBody>
      <StatusFooter />
      {editing && <ChurchProfileEditor key={editing.profile.id} profile={editing.profile} isNew={editing.isNew} onClose={() => setEditing(null)} />}
    </AppFrame>
  );
}
