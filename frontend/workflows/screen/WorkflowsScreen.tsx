// The Workflows screen: the open workflow as a strip of steps, the settings of the selected
// step or of the whole workflow, and the results of the current run. The workflow and the run
// live at page level; this screen shows them and hands every action to its controller.
import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { dependencyStore } from "../../dependencies/store";
import { failureText } from "../../shell/bridge/bridge";
import { fileDrops } from "../../shell/bridge/pageServices";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter } from "../../shell/frame";
import { Button, DropOverlay, EmptyState, Icon, IconButton, Notice, TextInput } from "../../shell/kit";
import { useStore } from "../../shell/store";
import { stepFeeds, stepOf } from "../model/editing";
import { workflowEditor as pageEditor, type WorkflowEditorStore } from "../model/editorStore";
import { RunResultsPanel } from "./RunResultsPanel";
import { WorkflowScreenController } from "./screenController";
import { problemsText, screenChecks, screenStatus, stepsStatusText } from "./screenChecks";
import type { WorkflowScreenServices } from "./screenServices";
import { StepPicker } from "./stepPicker/StepPicker";
import { StepPanel } from "./StepPanel";
import { rollUp, stripCards, type RollUp } from "./stepStrip";
import { NameDialog, OpenWorkflowDialog, TemplatesDialog } from "./WorkflowDialogs";
import { WorkflowPanel } from "./WorkflowPanel";
import { WorkflowStepStrip } from "./WorkflowStepStrip";

export const SCREEN_TITLE = "Workflows";
export const SCREEN_SUBTITLE = "Chain the app's tools into a pipeline for one file or a whole folder";
export const DROP_LABEL = "Drop videos, subtitles or a folder to add them to the input";

export interface WorkflowsScreenProps {
  services: WorkflowScreenServices;
  editor?: WorkflowEditorStore;
}

export function WorkflowsScreen({ services, editor = pageEditor }: WorkflowsScreenProps) {
  const [controller] = useState(() => new WorkflowScreenController(services, editor));
  const state = useStore(controller);
  const { definition, dirty, persisted } = useStore(editor);
  const dependencies = useStore({ subscribe: dependencyStore.subscribe, getSnapshot: dependencyStore.getState });
  const { registry, runs, environment } = services;

  const subscribeRun = useCallback((listener: () => void) => runs.subscribe(listener), [runs]);
  const getRun = useCallback(() => runs.getSnapshot(), [runs]);
  const run = useSyncExternalStore(subscribeRun, getRun);
  const running = run?.status === "running";
  const ownRun = run !== null && runs.belongsTo(definition.id) ? run : null;

  // What follows from the workflow alone is worked out when it changes, never for a selection.
  const feeds = useMemo(() => stepFeeds(definition), [definition]);
  // The checks follow the workflow, the installed tools and models, and the window's focus.
  const checks = useMemo(
    () => screenChecks(definition, registry, environment),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [definition, registry, environment, dependencies, state.focusCount],
  );
  const cards = useMemo(() => stripCards(feeds, registry, checks.byNode), [feeds, registry, checks]);
  const rollUps = useMemo(() => {
    const map = new Map<string, RollUp>();
    if (!ownRun) return map;
    for (const card of cards) {
      const roll = rollUp(ownRun.jobs, card.node.id);
      if (roll) map.set(card.node.id, roll);
    }
    return map;
  }, [ownRun, cards]);

  useEffect(() => {
    const onFocus = () => void controller.windowFocused();
    onFocus();
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [controller]);

  useEffect(() => {
    let stopped = false;
    let unlisten: (() => void) | null = null;
    fileDrops
      .listen((event) => void controller.onFileDrop(event))
      .then(
        (stop) => {
          if (stopped) stop();
          else unlisten = stop;
        },
        (error: unknown) => console.error("[workflow] Could not listen for dropped files:", failureText(error)),
      );
    return () => {
      stopped = true;
      unlisten?.();
    };
  }, [controller]);

  // Stable, so the strip's cards and connectors do not re-render when the selection changes.
  const insertAfter = useCallback((nodeId: string) => controller.openPicker(nodeId), [controller]);
  const addAtEnd = useCallback(() => controller.openPicker(), [controller]);
  const selected = (state.selectedId !== null && stepOf(feeds, state.selectedId)) || null;
  const status = screenStatus(running, checks.errors.length);
  const otherRunName = run !== null && ownRun === null ? run.workflowName : null;

  return (
    <AppFrame nav={<Sidebar type="dashboard" />}>
      <PageHeader
        title={SCREEN_TITLE}
        subtitle={SCREEN_SUBTITLE}
        actions={
          <>
            <Button icon="add" onClick={controller.openTemplates}>
              New
            </Button>
            <Button icon="folder_open" onClick={() => void controller.showOpenDialog()}>
              Open
            </Button>
            <Button icon="save" loading={state.saving} disabled={!controller.canSave()} onClick={() => void controller.save()}>
              Save
            </Button>
            <Button disabled={state.saving} onClick={controller.askSaveAs}>
              Save as
            </Button>
            <IconButton icon="ios_share" label="Export to a file" onClick={() => void controller.exportToFile()} />
          </>
        }
        toolbar={
          <>
            <Button icon="add_circle" onClick={() => controller.openPicker(state.selectedId ?? undefined)}>
              Add step
            </Button>
            <div className="w-72">
              <TextInput inputSize="sm" aria-label="Workflow name" value={definition.name} onChange={(event) => controller.setName(event.target.value)} />
            </div>
            {running ? (
              <Button variant="danger" icon="stop" onClick={controller.stop}>
                Stop
              </Button>
            ) : (
              <Button variant="primary" icon="play_arrow" onClick={() => void controller.run()}>
                Run
              </Button>
            )}
            <div className="ml-auto flex items-center gap-3 text-sm">
              {!running && checks.errors.length > 0 && (
                <span className="text-amber-700 dark:text-amber-300" title={checks.errors.map((issue) => issue.message).join("\n")}>
                  {problemsText(checks.errors.length)} to fix
                </span>
              )}
              <span className="text-slate-500 dark:text-slate-400" data-testid="saved-state">
                {dirty ? "Unsaved changes" : persisted ? "Saved" : "Not saved yet"}
              </span>
            </div>
          </>
        }
      />
      <PageBody className="relative">
        {state.dropHover && <DropOverlay label={DROP_LABEL} />}
        {state.notice && (
          <Notice tone={state.notice.tone} onDismiss={controller.dismissNotice}>
            {state.notice.text}
          </Notice>
        )}
        {state.startErrors.length > 0 && (
          <Notice tone="danger" title="The workflow cannot run yet" onDismiss={controller.dismissStartErrors}>
            <ul className="list-disc pl-5">
              {state.startErrors.map((message, index) => (
                <li key={index}>{message}</li>
              ))}
            </ul>
          </Notice>
        )}

        <section aria-label="Steps" className="shrink-0 rounded-lg border border-slate-200 bg-slate-50 dark:border-slate-700 dark:bg-slate-900/40">
          {definition.nodes.length === 0 ? (
            <EmptyState
              icon="account_tree"
              title="Build a workflow"
              description="Pick a template, or add steps one by one. Drop videos, subtitle files or a folder anywhere on this screen to start."
              actions={
                <>
                  <Button variant="primary" onClick={controller.openTemplates}>
                    Start from a template
                  </Button>
                  <Button onClick={() => controller.openPicker()}>Add steps</Button>
                </>
              }
            />
          ) : (
            <WorkflowStepStrip
              cards={cards}
              selectedId={state.selectedId}
              rollUps={rollUps}
              onSelect={controller.select}
              onInsertAfter={insertAfter}
              onAddAtEnd={addAtEnd}
            />
          )}
        </section>

        <section aria-label="Step settings" className="shrink-0 rounded-lg border border-slate-200 bg-white p-4 dark:border-slate-700 dark:bg-slate-800/60">
          {selected ? (
            <StepPanel
              key={selected.id}
              definition={definition}
              feeds={feeds}
              registry={registry}
              node={selected}
              issues={checks.byNode.get(selected.id) ?? []}
              run={ownRun}
              resultOf={(jobKey, nodeId) => runs.valueOf(jobKey, nodeId)}
              onDelete={() => controller.deleteStep(selected.id)}
              onConnect={(portId, from) => controller.connectInput(selected.id, portId, from)}
              onLabel={(label) => controller.setLabel(selected.id, label)}
              onConfig={(patch) => controller.changeConfig(selected.id, patch)}
            />
          ) : (
            <WorkflowPanel onFileError={definition.execution.onFileError} issues={checks.issues} onChangeOnFileError={controller.setOnFileError} />
          )}
        </section>

        <section aria-label="Run results" className="shrink-0 rounded-lg border border-slate-200 bg-white dark:border-slate-700 dark:bg-slate-800/60">
          <button
            type="button"
            aria-expanded={state.resultsExpanded}
            onClick={controller.toggleResults}
            className="flex w-full items-center gap-2 px-4 py-2.5 text-left text-sm font-semibold"
          >
            <Icon name={state.resultsExpanded ? "expand_more" : "chevron_right"} className="text-[20px]" />
            Results{otherRunName !== null ? ` — from “${otherRunName}”` : ""}
          </button>
          {state.resultsExpanded && (
            <div className="border-t border-slate-200 p-4 dark:border-slate-700">
              <RunResultsPanel
                run={runs}
                registry={registry}
                openWorkflowId={definition.id}
                onSelectStep={controller.select}
                onRun={(options) => void controller.run(options)}
              />
            </div>
          )}
        </section>
      </PageBody>
      <StatusFooter
        tone={status.tone}
        status={
          <>
            {status.text}
            <span className="ml-2 text-slate-400">{stepsStatusText(definition.nodes.length, checks.stepsNeedingAttention)}</span>
          </>
        }
      />

      <TemplatesDialog open={state.templatesOpen} onChoose={(template) => void controller.chooseTemplate(template)} onClose={controller.closeTemplates} />
      <OpenWorkflowDialog
        state={state.openDialog}
        openId={definition.id}
        onOpen={(entry) => void controller.openSaved(entry)}
        onRename={(entry) => void controller.askRename(entry)}
        onDuplicate={controller.askDuplicate}
        onDelete={(entry) => void controller.deleteSaved(entry)}
        onImport={() => void controller.importFromFile()}
        onClose={controller.closeOpenDialog}
      />
      <NameDialog state={state.nameDialog} onConfirm={(name) => void controller.confirmName(name)} onClose={controller.closeNameDialog} />
      {state.picker && (
        <StepPicker
          open
          definition={definition}
          afterId={state.picker.afterId}
          registry={registry}
          onAdd={controller.addStep}
          onClose={controller.closePicker}
        />
      )}
    </AppFrame>
  );
}
