// The Dependencies screen: every installable tool as a card, the tool update check with the
// switch for automatic updates, what is still missing, and where the tools live.
import { useState } from "react";
import { failureText } from "../shell/bridge/bridge";
import { invoke } from "../shell/commands";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter } from "../shell/frame";
import { Notice, Section } from "../shell/kit";
import { dependencyAutoUpdater } from "./autoUpdater";
import type { DependencyId } from "./catalogues";
import { DependencyCard } from "./DependencyCard";
import { cardCounts, dependenciesFooter, dependencyCardModels, installDisabledReason, installOptions, setupHint } from "./dependencyCards";
import { usePlatform } from "./platform";
import { isRunningStatus } from "./store";
import { UpdatesCard } from "./UpdatesCard";
import { useDependencies } from "./useDependencies";
import { useFolderPath } from "./useFolderPath";
import { WhisperBuildChooser } from "./WhisperBuildChooser";

function reveal(id: DependencyId): void {
  invoke("open_dependency_location", { dependency: id }).catch((error: unknown) =>
    console.error("[Dependencies] Could not show the files:", failureText(error)),
  );
}

function StorageNotice({ dir }: { dir: string | null }) {
  return (
    <Notice tone="info" icon="storage" title="Storage location">
      <code className="block break-all rounded bg-white/60 px-2 py-1 font-mono text-xs dark:bg-slate-900/60">{dir ?? "Unavailable"}</code>
      <p className="mt-1">
        Removing a dependency deletes its folder here. Whisper models live in the neighbouring <code className="font-mono">models</code> folder.
      </p>
    </Notice>
  );
}

export function DependenciesScreen() {
  const deps = useDependencies();
  const platform = usePlatform();
  const binariesDir = useFolderPath("get_binaries_dir");
  const [autoUpdate, setAutoUpdate] = useState(dependencyAutoUpdater.isEnabled);

  const cards = dependencyCardModels(deps.dependencies);
  const counts = cardCounts(cards);
  const footer = dependenciesFooter(deps.isCoreDependenciesChecked, counts);
  const anyBusy = cards.some((card) => isRunningStatus(deps.getDownloadProgress(card.entry.id)?.status ?? ""));

  const install = (id: DependencyId) => deps.install(id, installOptions(id, platform, deps.dependencies[id]));
  const updateAll = async () => {
    for (const id of deps.outdated) await install(id);
  };
  const switchAutoUpdate = (on: boolean) => {
    setAutoUpdate(on);
    dependencyAutoUpdater.setEnabled(on);
  };

  return (
    <AppFrame nav={<Sidebar type="settings" />}>
      <PageHeader title="Dependencies" subtitle="External tools the app downloads and manages for you" />
      <PageBody>
        {deps.isCoreDependenciesChecked && counts.missingRequired.length > 0 && (
          <Notice tone="warning" title="Setup required">
            {counts.missingRequired.map((card) => (
              <div key={card.entry.id}>• {setupHint(card)}</div>
            ))}
          </Notice>
        )}
        <Section title="Updates">
          <UpdatesCard
            status={deps.updateStatus}
            outdated={deps.outdated}
            autoUpdate={autoUpdate}
            busy={anyBusy}
            onCheck={() => void deps.checkForUpdates(true)}
            onUpdateAll={() => void updateAll()}
            onAutoUpdateChange={switchAutoUpdate}
          />
        </Section>
        <Section title={`Managed dependencies${deps.isCoreDependenciesChecked ? ` (${counts.installed}/${counts.supported})` : ""}`}>
          <div className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3">
            {cards.map((card) => {
              const id = card.entry.id;
              return (
                <DependencyCard
                  key={id}
                  card={card}
                  progress={deps.getDownloadProgress(id)}
                  onInstall={() => void install(id)}
                  onCancel={() => void deps.cancelInstall(id)}
                  onRemove={() => void deps.remove(id)}
                  onReveal={() => reveal(id)}
                  onDismissError={() => deps.dismissProgress(id)}
                  installDisabledReason={installDisabledReason(id, platform)}
                >
                  {id === "whisper" && <WhisperBuildChooser info={card.info} />}
                </DependencyCard>
              );
            })}
          </div>
        </Section>
        <StorageNotice dir={binariesDir} />
      </PageBody>
      <StatusFooter status={footer.status} tone={footer.tone} />
    </AppFrame>
  );
}
