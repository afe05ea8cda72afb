// Files written whole through a temporary ".tmp" file and a rename, so a crash leaves the
// old file or the new one, never half of one. Writes to the same file run one at a time, in
// the order they were asked for; a failed write does not hold up the next one.
import { files } from "./bridge/pageServices";

export type SerialQueue = <T>(task: () => Promise<T>) => Promise<T>;

/**
 * A function that runs the tasks given to it one after another: each starts once the one
 * before has settled, the caller gets the task's own outcome, and a failed task does not stop
 * the queue.
 */
export function createSerialQueue(): SerialQueue {
  let tail: Promise<unknown> = Promise.resolve();
  return <T>(task: () => Promise<T>): Promise<T> => {
    const run = tail.then(task);
    tail = run.catch(() => undefined);
    return run;
  };
}

// One queue per path while writes to it are pending.
const queues = new Map<string, { run: SerialQueue; pending: number }>();

function serialized<T>(key: string, task: () => Promise<T>): Promise<T> {
  let queue = queues.get(key);
  if (!queue) {
    queue = { run: createSerialQueue(), pending: 0 };
    queues.set(key, queue);
  }
  const entry = queue;
  entry.pending++;
  const done = () => {
    if (--entry.pending === 0 && queues.get(key) === entry) queues.delete(key);
  };
  const run = entry.run(task);
  run.then(done, done);
  return run;
}

/**
 * Writes the text to `path` + ".tmp", then renames it over `path`; rejects with the file
 * system's failure, after removing the ".tmp" file, and leaves the old file as it was.
 */
export function writeTextAtomic(path: string, text: string): Promise<void> {
  return serialized(path, async () => {
    const temporary = `${path}.tmp`;
    try {
      await files.writeText(temporary, text);
      await files.rename(temporary, path);
    } catch (error) {
      // A write that failed half-way (disk full) must not leave its remains beside the file.
      await files.remove(temporary).catch(() => undefined);
      throw error;
    }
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
