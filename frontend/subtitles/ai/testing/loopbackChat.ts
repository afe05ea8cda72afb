// A stand-in chat endpoint for tests: a Node HTTP server on 127.0.0.1 that answers each request
// with the next scripted answer and keeps a log of what it received, and the forwarding of the
// page's HTTP service (MockBridge) to it, the way the host forwards requests in test mode.
import { createServer, request as httpRequest, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { HOST, type HttpRequest, type HttpResponse } from "../../../shell/bridge/pageServices";
import { afterAll, beforeAll } from "vitest";
import { MockBridge } from "../../../shell/bridge/mockBridge";

/** One scripted answer: a status with headers and a body, a request left unanswered, or a connection dropped. */
export type ScriptedAnswer =
  | { status: number; headers?: Record<string, string>; body?: unknown }
  | { stall: true }
  | { drop: true }
  | ((request: LoggedRequest) => ScriptedAnswer | Promise<ScriptedAnswer>);

export interface LoggedRequest {
  method: string;
  path: string;
  headers: Record<string, string | string[] | undefined>;
  /** The body exactly as received. */
  body: string;
  /** The JSON body, parsed. */
  json: unknown;
  /** The test's clock when the request was sent. */
  sentAt: number;
}

/** A reply of the chat service with this content. */
export function chatReply(content: string): ScriptedAnswer {
  return { status: 200, body: { choices: [{ message: { role: "assistant", content } }] } };
}

/** A reply holding the texts under "translations". */
export function translationsReply(texts: readonly string[]): ScriptedAnswer {
  return chatReply(JSON.stringify({ translations: texts }));
}

/** The user message of a logged chat request. */
export function userMessage(request: LoggedRequest): string {
  const messages = (request.json as { messages?: { role: string; content: string }[] } | undefined)?.messages ?? [];
  return messages.find((m) => m.role === "user")?.content ?? "";
}

/** The system message of a logged chat request. */
export function systemMessage(request: LoggedRequest): string {
  const messages = (request.json as { messages?: { role: string; content: string }[] } | undefined)?.messages ?? [];
  return messages.find((m) => m.role === "system")?.content ?? "";
}

/** The texts of the numbered lines of a request's user message, notes left out. */
export function numberedTexts(request: LoggedRequest): string[] {
  return userMessage(request)
    .split("\n")
    .map((line) => /^\d+\. (.*?)(?:  \[note, not part of the text: .*\])?$/.exec(line)?.[1])
    .filter((text): text is string => text !== undefined);
}

export class LoopbackChat {
  readonly log: LoggedRequest[] = [];
  /** Requests received and not yet answered, and the most there were at once. */
  open = 0;
  mostOpen = 0;
  private readonly queue: ScriptedAnswer[] = [];
  private fallback: ScriptedAnswer | null = null;
  private readonly waiters: (() => void)[] = [];
  private readonly stalled = new Set<ServerResponse>();
  private server: Server | null = null;
  private port = 0;
  /** The clock stamped on each request; a test with virtual time puts its own here. */
  now: () => number = () => Date.now();

  async start(): Promise<this> {
    this.server = createServer((req, res) => void this.handle(req, res));
    await new Promise<void>((resolve) => this.server!.listen(0, "127.0.0.1", resolve));
    this.port = (this.server.address() as AddressInfo).port;
    return this;
  }

  async stop(): Promise<void> {
    this.release();
    await new Promise<void>((resolve) => this.server?.close(() => resolve()) ?? resolve());
  }

  get base(): string {
    return `http://127.0.0.1:${this.port}`;
  }

  /** The chat endpoint under the "ai-chat" role, as the host's override names it. */
  get endpoint(): string {
    return `${this.base}/ai-chat/v1/chat/completions`;
  }

  /** Queues answers, one per request in order. */
  script(...answers: ScriptedAnswer[]): this {
    this.queue.push(...answers);
    return this;
  }

  /** The answer for requests once the queue is empty. */
  otherwise(answer: ScriptedAnswer): this {
    this.fallback = answer;
    return this;
  }

  reset(): void {
    this.release();
    this.log.length = 0;
    this.mostOpen = this.open;
    this.queue.length = 0;
    this.fallback = null;
    this.now = () => Date.now();
  }

  /** Resolves once `count` requests have arrived. */
  whenRequests(count: number): Promise<void> {
    if (this.log.length >= count) return Promise.resolve();
    return new Promise((resolve) => {
      const check = () => {
        if (this.log.length >= count) resolve();
        else this.waiters.push(check);
      };
      this.waiters.push(check);
    });
  }

  /** Ends every stalled request. */
  release(): void {
    for (const res of this.stalled) res.destroy();
    this.stalled.clear();
  }

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const chunks: Buffer[] = [];
    for await (const chunk of req) chunks.push(chunk as Buffer);
    const body = Buffer.concat(chunks).toString("utf8");
    let json: unknown;
    try {
      json = JSON.parse(body);
    } catch {
      json = undefined;
    }
    const sentAt = Number(req.headers["x-test-sent-at"] ?? NaN);
    const logged: LoggedRequest = { method: req.method ?? "", path: req.url ?? "", headers: req.headers, body, json, sentAt };
    this.log.push(logged);
    this.open++;
    this.mostOpen = Math.max(this.mostOpen, this.open);
    res.on("close", () => this.open--);
    for (const waiter of this.waiters.splice(0)) waiter();
    let answer = this.queue.shift() ?? this.fallback ?? { status: 500, body: { error: { message: "No scripted answer" } } };
    while (typeof answer === "function") answer = await answer(logged);
    if ("drop" in answer) {
      res.socket?.destroy();
      return;
    }
    if ("stall" in answer) {
      this.stalled.add(res);
      res.on("close", () => this.stalled.delete(res));
      return;
    }
    const payload = answer.body === undefined ? "" : typeof answer.body === "string" ? answer.body : JSON.stringify(answer.body);
    res.writeHead(answer.status, { "Content-Type": "application/json", ...(answer.headers ?? {}) });
    res.end(payload);
  }

  /** A fresh MockBridge whose HTTP goes to this server, with the page's endpoints pointed here. */
  installBridge(): MockBridge {
    const bridge = new MockBridge().install();
    this.forward(bridge);
    window.__quilloraEndpointsBase = this.base;
    return bridge;
  }

  /**
   * Makes the bridge's "host:http.fetch" forward to this server's port (whatever the host
   * name asked for), with header names in lower case as the host answers them, and its
   * "host:http.abort" end the forwarded request.
   */
  forward(bridge: MockBridge): this {
    const running = new Map<string, () => void>();
    bridge.answerHttp((request) => this.send(request, running));
    bridge.answer(HOST.httpAbort, (args: Record<string, unknown>) => {
      bridge.abortedHttp.push(String(args.requestId));
      const abort = running.get(String(args.requestId));
      abort?.();
      return abort !== undefined;
    });
    return this;
  }

  private send(request: HttpRequest & { requestId?: string }, running: Map<string, () => void>): Promise<HttpResponse> {
    const url = new URL(request.url);
    return new Promise<HttpResponse>((resolve, reject) => {
      const outgoing = httpRequest(
        {
          host: url.hostname,
          port: url.port,
          path: url.pathname + url.search,
          method: request.method ?? "GET",
          headers: { ...(request.headers ?? {}), "x-test-sent-at": String(this.now()) },
        },
        (incoming) => {
          const chunks: Buffer[] = [];
          incoming.on("data", (chunk: Buffer) => chunks.push(chunk));
          incoming.on("end", () => {
            const headers: Record<string, string> = {};
            for (const [name, value] of Object.entries(incoming.headers)) if (typeof value === "string") headers[name.toLowerCase()] = value;
            resolve({ status: incoming.statusCode ?? 0, headers, body: Buffer.concat(chunks).toString("utf8") });
          });
          incoming.on("error", (error) => reject(`Could not reach ${url.hostname}: ${error.message}`));
        },
      );
      if (request.requestId) running.set(request.requestId, () => outgoing.destroy(new Error("The request was aborted.")));
      outgoing.on("error", (error) => reject(`Could not reach ${url.hostname}: ${error.message}`));
      outgoing.on("close", () => {
        if (request.requestId) running.delete(request.requestId);
      });
      outgoing.end(request.body ?? "");
    });
  }
}

/** A port on 127.0.0.1 that nothing listens on (connections are refused). */
export async function refusedPort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  await new Promise<void>((resolve) => server.close(() => resolve()));
  return port;
}

/** One server for the whole test file: started before its tests and stopped after them. */
export function useLoopbackChat(): LoopbackChat {
  const server = new LoopbackChat();
  beforeAll(async () => {
    await server.start();
  });
  afterAll(async () => {
    await server.stop();
  });
  return server;
}
