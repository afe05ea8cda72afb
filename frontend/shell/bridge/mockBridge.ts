// A stand-in for the desktop host in tests: programmable command answers, events, scripted
// dialogs, an in-memory file system and a manual clock. `install()` puts it in place of the
// real channel; `uninstall()` takes it away.
import { setClock, type Clock } from "../clock";
import { HostFailure, setTransport, type Transport, type TransportListener } from "./transport";
import { HOST, FILE_DROP_EVENT, fromBase64, toBase64, resetPathCache, type FileDropEvent, type HttpRequest, type HttpResponse } from "./pageServices";
import { MemoryFileSystem } from "./memoryFileSystem";

export type Answer = (args: Record<string, unknown>) => unknown;

export type DialogKind = "open" | "save" | "message" | "ask";

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

export interface ShownDialog {
  kind: DialogKind;
  args: Record<string, unknown>;
}

/** A clock that moves only when told to. */
export class ManualClock implements Clock {
  private time: number;
  private timers: { due: number; seq: number; resolve: () => void }[] = [];
  private seq = 0;

  constructor(start = Date.UTC(2026, 0, 1)) {
    this.time = start;
  }

  now(): number {
    return this.time;
  }

  sleep(ms: number): Promise<void> {
    return new Promise((resolve) => {
      this.timers.push({ due: this.time + Math.max(0, ms), seq: this.seq++, resolve });
    });
  }

  /** Number of sleeps not yet over. */
  pending(): number {
    return this.timers.length;
  }

  /** Moves time forward, waking each sleeper in due order and letting its code run. */
  async advance(ms: number): Promise<void> {
    const end = this.time + ms;
    for (;;) {
      await settle();
      const next = this.timers.filter((t) => t.due <= end).sort((a, b) => a.due - b.due || a.seq - b.seq)[0];
      if (!next) break;
      this.timers = this.timers.filter((t) => t !== next);
      this.time = next.due;
      next.resolve();
    }
    this.time = end;
    await settle();
  }
}

/** What a stand-in back end throws for a command whose work was cancelled. */
export function cancelledAnswer(sentence: string): HostFailure {
  return new HostFailure(sentence, "cancelled");
}

function nothing(action: () => void): null {
  action();
  return null;
}

/** Lets pending promise callbacks run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

export class MockBridge implements Transport {
  readonly calls: RecordedCall[] = [];
  readonly dialogsShown: ShownDialog[] = [];
  readonly opened: string[] = [];
  readonly fs = new MemoryFileSystem();
  readonly clock = new ManualClock();
  readonly credentialStore = new Map<string, string>();
  clipboard = "";
  platformName = "linux";
  /** The media server's base address the page is told about. */
  mediaBase = "http://127.0.0.1:4000/mocktoken";
  /** Request ids of HTTP requests the page aborted. */
  readonly abortedHttp: string[] = [];
  dirs = {
    appData: "/home/tester/.local/share/nl.ferrow.QuilloraApp",
    appCache: "/home/tester/.cache/nl.ferrow.QuilloraApp",
    temp: "/tmp",
    home: "/home/tester",
  };

  private readonly answers = new Map<string, Answer>();
  private readonly dialogScript: { kind: DialogKind; answer: unknown }[] = [];
  private readonly listeners = new Set<TransportListener>();
  private httpAnswer: (request: HttpRequest) => HttpResponse | Promise<HttpResponse> = (request) => {
    throw new Error(`No HTTP answer for ${request.url}`);
  };

  constructor() {
    for (const [cmd, answer] of Object.entries(this.hostAnswers())) this.answers.set(cmd, answer);
    // Like a real machine, the home and temporary folders exist; the application's do not yet.
    this.fs.mkdir(this.dirs.home, true);
    this.fs.mkdir(this.dirs.temp, true);
    this.fs.journal.length = 0;
  }

  install(): this {
    setTransport(this);
    if (typeof window !== "undefined") window.__quilloraMediaBase = this.mediaBase;
    setClock(this.clock);
    resetPathCache();
    return this;
  }

  uninstall(): void {
    setTransport(null);
    if (typeof window !== "undefined") delete window.__quilloraMediaBase;
    setClock(null);
    resetPathCache();
  }

  /** Answers `cmd` with a value, or with what a function of the arguments returns or throws. */
  answer(cmd: string, answer: unknown): this {
    this.answers.set(cmd, typeof answer === "function" ? (answer as Answer) : () => answer);
    return this;
  }

  /** Makes `cmd` fail with the sentence. */
  fail(cmd: string, sentence: string): this {
    this.answers.set(cmd, () => {
      throw sentence;
    });
    return this;
  }

  /** Makes `cmd` answer that its work was cancelled, with the command's sentence. */
  cancel(cmd: string, sentence: string): this {
    this.answers.set(cmd, () => {
      throw cancelledAnswer(sentence);
    });
    return this;
  }

  /** Queues the user's answer to the next dialog of that kind (paths, a path, null, true/false). */
  scriptDialog(kind: DialogKind, answer: unknown): this {
    this.dialogScript.push({ kind, answer });
    return this;
  }

  answerHttp(answer: (request: HttpRequest) => HttpResponse | Promise<HttpResponse>): this {
    this.httpAnswer = answer;
    return this;
  }

  /** Sends an event to the page. */
  emit(name: string, payload?: unknown): void {
    for (const listener of [...this.listeners]) listener(name, payload);
  }

  dropFiles(event: FileDropEvent): void {
    this.emit(FILE_DROP_EVENT, event);
  }

  /** The calls of one command, in order. */
  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  async call(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    await Promise.resolve();
    const answer = this.answers.get(cmd);
    if (!answer) throw `command ${cmd} not found`;
    return answer(args);
  }

  listen(listener: TransportListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private showDialog(kind: DialogKind, args: Record<string, unknown>): unknown {
    this.dialogsShown.push({ kind, args });
    const index = this.dialogScript.findIndex((d) => d.kind === kind);
    if (index < 0) throw new Error(`No answer scripted for a ${kind} dialog`);
    return this.dialogScript.splice(index, 1)[0].answer;
  }

  private hostAnswers(): Record<string, Answer> {
    const fs = this.fs;
    const str = (v: unknown) => String(v);
    return {
      [HOST.dialogOpen]: (a) => this.showDialog("open", a),
      [HOST.dialogSave]: (a) => this.showDialog("save", a),
      [HOST.dialogMessage]: (a) => {
        this.dialogsShown.push({ kind: "message", args: a });
        return null;
      },
      [HOST.dialogAsk]: (a) => this.showDialog("ask", a),
      [HOST.fsReadText]: (a) => fs.readText(str(a.path)),
      [HOST.fsWriteText]: (a) => nothing(() => fs.writeText(str(a.path), str(a.contents))),
      [HOST.fsReadBytes]: (a) => toBase64(fs.readBytes(str(a.path))),
      [HOST.fsWriteBytes]: (a) => nothing(() => fs.writeBytes(str(a.path), fromBase64(str(a.base64)))),
      [HOST.fsExists]: (a) => fs.exists(str(a.path)),
      [HOST.fsMkdir]: (a) => nothing(() => fs.mkdir(str(a.path), a.recursive === true)),
      [HOST.fsRename]: (a) => nothing(() => fs.rename(str(a.from), str(a.to))),
      [HOST.fsRemove]: (a) => nothing(() => fs.remove(str(a.path), a.recursive === true)),
      [HOST.fsReadDir]: (a) => fs.readDir(str(a.path)),
      [HOST.pathAppData]: () => this.dirs.appData,
      [HOST.pathAppCache]: () => this.dirs.appCache,
      [HOST.pathTemp]: () => this.dirs.temp,
      [HOST.pathHome]: () => this.dirs.home,
      [HOST.clipboardRead]: () => this.clipboard,
      [HOST.clipboardWrite]: (a) => {
        this.clipboard = str(a.text);
        return null;
      },
      [HOST.openUrl]: (a) => {
        this.opened.push(str(a.url));
        return null;
      },
      [HOST.openPath]: (a) => {
        this.opened.push(str(a.path));
        return null;
      },
      [HOST.httpFetch]: (a) => this.httpAnswer(a as unknown as HttpRequest),
      [HOST.httpAbort]: (a) => {
        this.abortedHttp.push(str(a.requestId));
        return true;
      },
      [HOST.credentialGet]: (a) => this.credentialStore.get(str(a.name)) ?? null,
      [HOST.credentialSet]: (a) => {
        this.credentialStore.set(str(a.name), str(a.secret));
        return null;
      },
      [HOST.credentialDelete]: (a) => {
        this.credentialStore.delete(str(a.name));
        return null;
      },
      [HOST.platform]: () => this.platformName,
    };
  }
}
