// Files written whole through a temporary ".tmp" file and a rename, so a crash leaves the
// old file or the new one, never half of one. Writes to the same file run one at a time, in
// the order they were asked for; a failed write does not hold up the next one.
import { files } from "./bridge/pageServices";

const tails = new Map<string, Promise<unknown>>();

/** Runs `task` after every earlier task of the same key has settled. */
export function serialized<T>(key: string, task: () => Promise<T>): Promise<T> {
  const previous = tails.get(key) ?? Promise.resolve();
  const run = previous.then(task, task);
  const tail = run.catch(() => undefined);
  tails.set(key, tail);
  void tail.then(() => {
    if (tails.get(key) === tail) tails.delete(key);
  });
  return run;
}

/** Writes the text to `path` + ".tmp", then renames it over `path`; rejects with the file system's failure. */
export function writeTextAtomic(path: string, text: string): Promise<void> {
  return serialized(path, async () => {
    const temporary = `${path}.tmp`;
    await files.writeText(temporary, text);
    await files.rename(temporary, path);
  });
}

/** `writeTextAtomic` of the value as JSON indented by two spaces. */
export function writeJsonAtomic(path: string, value: unknown): Promise<void> {
  let text: string;
  try {
    text = JSON.stringify(value, null, 2);
  } catch (error) {
    return Promise.reject(error);
  }
  return writeTextAtomic(path, text);
}
