// A test tool: the desktop host's page services ("host:" calls) answered by Node on a temporary
// folder of real files, with the host's rules: every path must lie inside that folder (".." and
// links resolved first), failures carry the system's text ("No such file or directory (os error
// 2)"), and the scope folders cannot be removed or renamed. The temporary folder holds a home,
// the XDG data, cache and runtime folders and a temporary folder, so a back end started with
// `environment` names the same application folders. Dialogs answer from a script, the
// credential store and the clipboard live in memory.
import { existsSync, mkdirSync, mkdtempSync, realpathSync, rmSync, symlinkSync } from "node:fs";
import { mkdir, readdir, readFile, rename, rm, rmdir, stat, unlink, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, isAbsolute, join, relative, resolve, sep } from "node:path";
import { resetPathCache, HOST } from "./pageServices";
import { setTransport, type Transport, type TransportListener } from "./transport";

export const APP_ID = "nl.ferrow.QuilloraApp";

export type ScriptedDialog = "open" | "save" | "ask";

export interface TestFolders {
  root: string;
  home: string;
  dataHome: string;
  cacheHome: string;
  configHome: string;
  runtime: string;
  temp: string;
  appData: string;
  appCache: string;
}

type Args = Record<string, unknown>;

export function outsideSentence(path: string): string {
  return `The path ${path} is outside the folders this program may use.`;
}

/** A Node file-system failure in the host's words: "No such file or directory (os error 2)". */
export function systemErrorText(error: unknown): string {
  const failure = error as NodeJS.ErrnoException;
  const description = /^[A-Z]+: ([^,]+)/.exec(failure?.message ?? "")?.[1];
  if (!description || typeof failure.errno !== "number") return String(failure?.message ?? error);
  return `${description[0].toUpperCase()}${description.slice(1)} (os error ${Math.abs(failure.errno)})`;
}

async function inHostWords<T>(work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (error) {
    throw new Error(systemErrorText(error));
  }
}

function text(args: Args, key: string): string {
  const value = args[key];
  if (typeof value !== "string") throw new Error(`The argument ${key} must be text.`);
  return value;
}

export class NodePageServices implements Transport {
  readonly folders: TestFolders;
  readonly credentialStore = new Map<string, string>();
  readonly opened: string[] = [];
  clipboard = "";
  private readonly realRoot: string;
  private readonly listeners = new Set<TransportListener>();
  private readonly dialogScript: { kind: ScriptedDialog; answer: unknown }[] = [];
  private readonly answers: Record<string, (args: Args) => unknown>;

  /** Makes a fresh temporary folder with the program's folders in it. */
  constructor(prefix = "quillora-test-") {
    const root = mkdtempSync(join(tmpdir(), prefix));
    this.realRoot = realpathSync(root);
    const dataHome = join(root, "data");
    const cacheHome = join(root, "cache");
    this.folders = {
      root,
      home: join(root, "home"),
      dataHome,
      cacheHome,
      configHome: join(root, "config"),
      runtime: join(root, "runtime"),
      temp: join(root, "tmp"),
      appData: join(dataHome, APP_ID),
      appCache: join(cacheHome, APP_ID),
    };
    for (const folder of [this.folders.home, dataHome, cacheHome, this.folders.configHome, this.folders.temp]) mkdirSync(folder);
    mkdirSync(this.folders.runtime, { mode: 0o700 });
    this.answers = this.hostAnswers();
  }

  /** The environment under which a back end names the same folders. */
  environment(): Record<string, string> {
    return {
      HOME: this.folders.home,
      XDG_DATA_HOME: this.folders.dataHome,
      XDG_CACHE_HOME: this.folders.cacheHome,
      XDG_CONFIG_HOME: this.folders.configHome,
      XDG_RUNTIME_DIR: this.folders.runtime,
      TMPDIR: this.folders.temp,
      QUILLORA_TEST_CONTROL: "1",
    };
  }

  /**
   * Debian's ffmpeg and ffprobe linked where an install puts them ("binaries/ffmpeg" in the
   * application-data folder), so the back end finds the program's own copy of a real tool.
   */
  linkSystemFfmpeg(): void {
    const folder = join(this.folders.appData, "binaries", "ffmpeg");
    mkdirSync(folder, { recursive: true });
    for (const program of ["ffmpeg", "ffprobe"]) {
      const system = join("/usr/bin", program);
      if (!existsSync(system)) throw new Error(`${system} is missing: scripts/setup installs it.`);
      symlinkSync(system, join(folder, program));
    }
  }

  /** Whether the call is one of the host's own page services. */
  static serves(cmd: string): boolean {
    return cmd.startsWith("host:");
  }

  /** Puts these services in place of the page's channel. */
  install(): this {
    setTransport(this);
    resetPathCache();
    return this;
  }

  uninstall(): void {
    setTransport(null);
    resetPathCache();
  }

  /** Removes the temporary folder and everything in it. */
  dispose(): void {
    rmSync(this.folders.root, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  }

  /** Queues the answer to the next dialog of that kind (paths, a path, null, true/false). */
  scriptDialog(kind: ScriptedDialog, answer: unknown): this {
    this.dialogScript.push({ kind, answer });
    return this;
  }

  /** Sends an event to the page. */
  emit(name: string, payload?: unknown): void {
    for (const listener of [...this.listeners]) listener(name, payload);
  }

  async call(cmd: string, args: Args): Promise<unknown> {
    const answer = this.answers[cmd];
    if (!answer) throw new Error(`command ${cmd} not found`);
    return answer(args ?? {});
  }

  listen(listener: TransportListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** The path, resolved with its links, when it lies inside the temporary folder. */
  private checked(path: string): string {
    if (!isAbsolute(path)) throw new Error(outsideSentence(path));
    const wanted = resolve(path);
    let existing = wanted;
    while (!existsSync(existing) && dirname(existing) !== existing) existing = dirname(existing);
    let real: string;
    try {
      real = join(realpathSync(existing), relative(existing, wanted));
    } catch {
      throw new Error(outsideSentence(path));
    }
    if (real !== this.realRoot && !real.startsWith(this.realRoot + sep)) throw new Error(outsideSentence(path));
    return real;
  }

  private isScopeFolder(real: string): boolean {
    const { root, home, temp, appData, appCache } = this.folders;
    return [root, home, temp, appData, appCache].some((folder) => existsSync(folder) && realpathSync(folder) === real);
  }

  private showDialog(kind: ScriptedDialog): unknown {
    const index = this.dialogScript.findIndex((entry) => entry.kind === kind);
    if (index < 0) throw new Error(`No answer was scripted for a ${kind} dialog.`);
    return this.dialogScript.splice(index, 1)[0].answer;
  }

  private hostAnswers(): Record<string, (args: Args) => unknown> {
    const path = (args: Args, key = "path") => this.checked(text(args, key));
    return {
      [HOST.dialogOpen]: () => this.showDialog("open"),
      [HOST.dialogSave]: () => this.showDialog("save"),
      [HOST.dialogAsk]: () => this.showDialog("ask"),
      [HOST.dialogMessage]: () => null,
      [HOST.fsReadText]: (a) => inHostWords(() => readFile(path(a), "utf8")),
      [HOST.fsWriteText]: (a) => inHostWords(async () => void (await writeFile(path(a), text(a, "contents")))),
      [HOST.fsReadBytes]: (a) => inHostWords(async () => (await readFile(path(a))).toString("base64")),
      [HOST.fsWriteBytes]: (a) => inHostWords(async () => void (await writeFile(path(a), Buffer.from(text(a, "base64"), "base64")))),
      [HOST.fsExists]: (a) => existsSync(path(a)),
      [HOST.fsMkdir]: (a) =>
        inHostWords(async () => {
          const folder = path(a);
          if (a.recursive !== true) return void (await mkdir(folder));
          if (existsSync(folder) && !(await stat(folder)).isDirectory()) throw Object.assign(new Error("EEXIST: file exists"), { errno: -17 });
          await mkdir(folder, { recursive: true });
          return null;
        }),
      [HOST.fsRename]: (a) =>
        inHostWords(async () => {
          const from = path(a, "from");
          if (this.isScopeFolder(from)) throw new Error(`The folder ${from} cannot be moved.`);
          await rename(from, path(a, "to"));
          return null;
        }),
      [HOST.fsRemove]: (a) =>
        inHostWords(async () => {
          const target = path(a);
          if (this.isScopeFolder(target)) throw new Error(`The folder ${target} cannot be removed.`);
          if (!(await stat(target)).isDirectory()) await unlink(target);
          else if (a.recursive === true) await rm(target, { recursive: true });
          else await rmdir(target);
          return null;
        }),
      [HOST.fsReadDir]: (a) =>
        inHostWords(async () => {
          const folder = path(a);
          const names = (await readdir(folder)).sort();
          return Promise.all(
            names.map(async (name) => {
              const info = await stat(join(folder, name)).catch(() => null);
              return { name, isDirectory: info?.isDirectory() ?? false, isFile: info?.isFile() ?? false };
            }),
          );
        }),
      [HOST.pathAppData]: () => this.folders.appData,
      [HOST.pathAppCache]: () => this.folders.appCache,
      [HOST.pathTemp]: () => this.folders.temp,
      [HOST.pathHome]: () => this.folders.home,
      [HOST.clipboardRead]: () => this.clipboard,
      [HOST.clipboardWrite]: (a) => {
        this.clipboard = text(a, "text");
        return null;
      },
      [HOST.openUrl]: (a) => {
        this.opened.push(text(a, "url"));
        return null;
      },
      [HOST.openPath]: (a) => {
        this.opened.push(path(a));
        return null;
      },
      [HOST.credentialGet]: (a) => this.credentialStore.get(text(a, "name")) ?? null,
      [HOST.credentialSet]: (a) => {
        this.credentialStore.set(text(a, "name"), text(a, "secret"));
        return null;
      },
      [HOST.credentialDelete]: (a) => {
        this.credentialStore.delete(text(a, "name"));
        return null;
      },
      [HOST.platform]: () => "linux",
    };
  }
}
