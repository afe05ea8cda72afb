// A test tool: the page's channel to the real back end, run as `quillora-cli` (JSON lines over
// the real dispatcher and application state) in a temporary folder of its own. Commands go to
// the program as {"id", "cmd", "args"} lines and settle with its {"id", "ok" | "err"} answer;
// its {"event", "payload"} lines reach the page's listeners; the host's own page services are
// answered by `NodePageServices` on the same folder. Front-end modules run over it unchanged:
//
//   const bridge = await CliBridge.start();   // then bridge.install()
//   ...
//   await bridge.close();                     // the program ends; the folder is removed
//
// The program is build/quillora-cli, or the one QUILLORA_CLI names.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { NodePageServices } from "./nodePageServices";
import { resetPathCache } from "./pageServices";
import { hostFailure, setTransport, type Transport, type TransportListener } from "./transport";

export const DEFAULT_CLI = resolve(dirname(fileURLToPath(import.meta.url)), "../../../build/quillora-cli");

/** How long `close` waits for the program to finish its running commands. */
const CLOSE_WAIT_MS = 30_000;

export interface CliEvent {
  name: string;
  payload: unknown;
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
}

export interface CliBridgeOptions {
  /** The program; QUILLORA_CLI, else build/quillora-cli. */
  program?: string;
  /** Added to the program's environment. */
  env?: Record<string, string>;
}

/** The program the tests run, and why it cannot be run when it is missing. */
export function cliProgram(program = process.env.QUILLORA_CLI || DEFAULT_CLI): string {
  if (!existsSync(program)) {
    throw new Error(`quillora-cli is not built at ${program}: run scripts/build (or set QUILLORA_CLI to the program).`);
  }
  return program;
}

export class CliBridge implements Transport {
  /** Every event the program sent, in order. */
  readonly events: CliEvent[] = [];
  /** What the program wrote on its error stream (its "[tag] message" log lines). */
  log = "";
  private readonly pending = new Map<number, Pending>();
  private readonly listeners = new Set<TransportListener>();
  private nextId = 1;
  private exited: Promise<number | null>;
  private ended = false;

  private constructor(
    readonly services: NodePageServices,
    private readonly child: ChildProcessWithoutNullStreams,
  ) {
    this.exited = new Promise((done) => child.once("exit", (code) => done(code)));
    void this.exited.then(() => {
      this.ended = true;
      for (const [, waiting] of this.pending) waiting.reject(new Error(`quillora-cli ended before it answered.\n${this.log}`));
      this.pending.clear();
    });
    child.stderr.setEncoding("utf8");
    child.stderr.on("data", (chunk: string) => (this.log += chunk));
    createInterface({ input: child.stdout }).on("line", (line) => this.onLine(line));
  }

  /** Starts the program in a new temporary folder. */
  static async start(options: CliBridgeOptions = {}): Promise<CliBridge> {
    const program = cliProgram(options.program);
    const services = new NodePageServices("quillora-cli-test-");
    const child = spawn(program, [], {
      env: { ...process.env, ...services.environment(), ...options.env },
      stdio: ["pipe", "pipe", "pipe"],
    });
    await new Promise<void>((ready, failed) => {
      child.once("spawn", ready);
      child.once("error", failed);
    });
    return new CliBridge(services, child);
  }

  get folders() {
    return this.services.folders;
  }

  /** Puts the program in place of the page's channel. */
  install(): this {
    setTransport(this);
    resetPathCache();
    return this;
  }

  uninstall(): void {
    setTransport(null);
    resetPathCache();
  }

  call(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    if (NodePageServices.serves(cmd)) return this.services.call(cmd, args);
    if (this.ended) return Promise.reject(new Error("quillora-cli is not running."));
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
    });
  }

  /** Events of the program and of the page services (file drops). */
  listen(listener: TransportListener): () => void {
    this.listeners.add(listener);
    const stopServices = this.services.listen(listener);
    return () => {
      this.listeners.delete(listener);
      stopServices();
    };
  }

  /**
   * Whether this build of the back end carries the command: false when the call answers that it
   * is not available in this build yet. The arguments must be harmless ones.
   */
  async hasCommand(cmd: string, args: Record<string, unknown>): Promise<boolean> {
    try {
      await this.call(cmd, args);
      return true;
    } catch (error) {
      return !/is not available in this build yet\.$/.test(String((error as Error).message));
    }
  }

  /** Resolves with the first event (already sent or still to come) that the test accepts. */
  nextEvent(accept: (event: CliEvent) => boolean, what = "the event", timeoutMs = 20_000): Promise<CliEvent> {
    const seen = this.events.find(accept);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        stop();
        reject(new Error(`quillora-cli sent no ${what} within ${timeoutMs} ms.\n${this.log}`));
      }, timeoutMs);
      const stop = this.listen((name, payload) => {
        if (!accept({ name, payload })) return;
        clearTimeout(timer);
        stop();
        resolve({ name, payload });
      });
    });
  }

  /**
   * Closes the program's input; it ends once every running command has answered (killed when
   * that takes longer than 30 s). Then the temporary folder goes. Answers the exit code.
   */
  async close(): Promise<number | null> {
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill("SIGKILL"), CLOSE_WAIT_MS);
    const code = await this.exited;
    clearTimeout(timer);
    this.services.dispose();
    return code;
  }

  private onLine(line: string): void {
    let message: { id?: unknown; ok?: unknown; err?: unknown; ending?: unknown; event?: unknown; payload?: unknown };
    try {
      message = JSON.parse(line);
    } catch {
      this.log += `[cli-bridge] not a JSON line: ${line}\n`;
      return;
    }
    if (typeof message.event === "string") {
      const event = { name: message.event, payload: message.payload ?? null };
      this.events.push(event);
      for (const listener of [...this.listeners]) listener(event.name, event.payload);
      return;
    }
    if (typeof message.id !== "number") return;
    const waiting = this.pending.get(message.id);
    if (!waiting) return;
    this.pending.delete(message.id);
    if ("err" in message) waiting.reject(hostFailure(message.err, message.ending));
    else waiting.resolve(message.ok ?? null);
  }
}
