// The files and folders of an input step: add through the file or folder dialog, remove one,
// or clear the list.
import { failureText } from "../../../shell/bridge/bridge";
import { dialogs } from "../../../shell/bridge/pageServices";
import { Button, IconButton, fileName } from "../../../shell/kit";
import { appendPaths, emptyPathListText, PATH_INPUTS, type PathInputKind } from "./pathList";

export interface PathListEditorProps {
  kind: PathInputKind;
  paths: readonly string[];
  onChange: (paths: string[]) => void;
}

/** The name a list entry shows: the last component, ignoring a trailing separator. */
function entryName(path: string): string {
  return fileName(path.replace(/[/\\]+$/, "")) || path;
}

export function PathListEditor({ kind, paths, onChange }: PathListEditorProps) {
  const look = PATH_INPUTS[kind];
  const choose = async (folders: boolean) => {
    let chosen: string[] | null;
    try {
      chosen = await dialogs.open(folders ? { directory: true, multiple: true } : { multiple: true, filters: [look.filter] });
    } catch (error) {
      console.error("Failed to choose files:", failureText(error));
      return;
    }
    if (chosen === null || chosen.length === 0) return;
    const next = appendPaths(paths, chosen);
    if (next.length !== paths.length) onChange(next);
  };

  return (
    <div className="flex flex-col gap-2">
      <div className="flex flex-wrap items-center gap-2">
        <Button size="xs" icon="note_add" onClick={() => void choose(false)}>
          {look.addLabel}
        </Button>
        <Button size="xs" icon="create_new_folder" onClick={() => void choose(true)}>
          Add folder
        </Button>
        {paths.length > 0 && (
          <Button size="xs" variant="ghost" tone="danger" onClick={() => onChange([])}>
            Clear
          </Button>
        )}
      </div>
      {paths.length === 0 ? (
        <p className="rounded-md border border-dashed border-slate-300 p-3 text-xs text-slate-500 dark:border-slate-600 dark:text-slate-400">
          {emptyPathListText(kind)}
        </p>
      ) : (
        <ul className="flex flex-col divide-y divide-slate-200 rounded-md border border-slate-200 dark:divide-slate-700 dark:border-slate-700">
          {paths.map((path, index) => {
            const name = entryName(path);
            return (
              <li key={`${index}:${path}`} className="flex items-center gap-2 px-2 py-1.5">
                <div className="min-w-0 flex-1">
                  <div className="truncate text-sm text-slate-800 dark:text-slate-100">{name}</div>
                  <div className="truncate text-xs text-slate-500 dark:text-slate-400" title={path}>
                    {path}
                  </div>
                </div>
                <IconButton icon="close" size="sm" label={`Remove ${name}`} onClick={() => onChange(paths.filter((_, at) => at !== index))} />
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
