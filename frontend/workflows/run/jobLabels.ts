// The names a run shows for its files. Two files of one name from different folders would read
// the same in the result rows, the log and the report, so such files carry as many of their
// last folders as tell them apart ("season 1/film.mkv", "season 2/film.mkv").

export interface LabelledPath {
  label: string;
  path: string;
}

/** The folders of a path, outermost first, without the file's own name. */
function foldersOf(path: string): string[] {
  const parts = path.split(/[/\\]/);
  parts.pop();
  return parts;
}

function withFolders(entry: LabelledPath, depth: number): string {
  const folders = foldersOf(entry.path);
  if (depth >= folders.length) return entry.path;
  return [...folders.slice(folders.length - depth), entry.label].join("/");
}

/** The labels in the same order, those shared by several files (in any case) made distinct. */
export function distinctLabels(entries: readonly LabelledPath[]): string[] {
  const groups = new Map<string, number[]>();
  entries.forEach((entry, index) => {
    const key = entry.label.toLowerCase();
    const members = groups.get(key);
    if (members) members.push(index);
    else groups.set(key, [index]);
  });
  const labels = entries.map((entry) => entry.label);
  for (const members of groups.values()) {
    if (members.length < 2) continue;
    const deepest = Math.max(...members.map((index) => foldersOf(entries[index].path).length));
    for (let depth = 1; depth <= deepest; depth++) {
      const candidates = members.map((index) => withFolders(entries[index], depth));
      if (new Set(candidates.map((label) => label.toLowerCase())).size === members.length || depth === deepest) {
        members.forEach((index, place) => (labels[index] = candidates[place]));
        break;
      }
    }
  }
  return labels;
}
