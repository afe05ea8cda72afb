// The chat client of the AI features: one request to the DeepSeek chat-completions endpoint,
// through the host's HTTP service, with a time-out per attempt, retries with back-off for
// busy or failing servers (honouring Retry-After), and the caller's cancellation ending the
// request in flight and the wait between attempts at once. 401 and 402 stop a whole AI run.
import { http, type HttpRequest, type HttpResponse } from "../../shell/bridge/pageServices";
import { getClock } from "../../shell/clock";
import { deepSeekChatEndpoint } from "../../shell/config";
import { abortableSleep, cancelledError } from "./cancellation";
import { maskSecret } from "./provider";

/** The provider's name in the client's sentences. */
export const PROVIDER_LABEL = "DeepSeek";
export const CHAT_MODEL = "deepseek-chat";
export const ATTEMPT_TIMEOUT_MS = 120_000;
export const MAX_ATTEMPTS = 4;
const BACKOFF_BASE_MS = 1_000;
const BACKOFF_JITTER_MS = 250;
// The host's own limit sits past ours, so that a slow answer ends with our sentence.
const HOST_TIMEOUT_MARGIN_MS = 5_000;

export interface ChatRequest {
  /** The user's key, sent as a bearer token to the chat endpoint only. */
  access: string;
  system: string;
  user: string;
  temperature: number;
  maxTokens: number;
  /** Ask for a JSON object. */
  json: boolean;
  signal?: AbortSignal;
  /** Told before each wait for another attempt: why, and which attempt comes next. */
  onRetry?: (retry: RetryNotice) => void;
}

/** A request that failed and is about to be tried again. */
export interface RetryNotice {
  /** The failure's sentence (the key masked). */
  message: string;
  /** The attempt that follows the wait, from 2 to `MAX_ATTEMPTS`. */
  nextAttempt: number;
  delayMs: number;
}

/** A failure that stops a whole AI run: the service refused the key or the account (401, 402). */
export class FatalProviderError extends Error {
  readonly status?: number;
  readonly code?: string;

  constructor(message: string, status?: number, code?: string) {
    super(message);
    this.name = "FatalProviderError";
    this.status = status;
    this.code = code;
  }
}

/** The last failure of a request that could not be completed (not 401 or 402). */
export class ChatRequestError extends Error {
  readonly status?: number;
  readonly code?: string;

  constructor(message: string, status?: number, code?: string) {
    super(message);
    this.status = status;
    this.code = code;
  }
}

interface AttemptFailure {
  message: string;
  status?: number;
  code?: string;
  /** The wait before the next attempt; none when the failure is not worth a retry. */
  delayMs?: number;
}

type AttemptOutcome = { ok: true; text: string } | { ok: false; failure: AttemptFailure };

export interface ChatClientOptions {
  /** The chat-completions address; asked on every request. */
  endpoint?: () => string;
  timeoutMs?: number;
  /** 0 ≤ value < 1: the jitter of the back-off. */
  random?: () => number;
  /** Milliseconds since the epoch, for Retry-After dates. */
  now?: () => number;
  /** The wait between attempts; rejects with `cancelledError` when the signal fires. */
  sleep?: (ms: number, signal?: AbortSignal) => Promise<void>;
  send?: (request: HttpRequest) => Promise<HttpResponse>;
  warn?: (line: string) => void;
}

/** The request body, its members in the service's documented order. */
export function chatRequestBody(request: Pick<ChatRequest, "system" | "user" | "temperature" | "maxTokens" | "json">): string {
  return JSON.stringify({
    model: CHAT_MODEL,
    messages: [
      { role: "system", content: request.system },
      { role: "user", content: request.user },
    ],
    temperature: request.temperature,
    max_tokens: request.maxTokens,
    ...(request.json ? { response_format: { type: "json_object" } } : {}),
  });
}

function headerValue(headers: Record<string, string>, name: string): string | undefined {
  const wanted = name.toLowerCase();
  for (const [key, value] of Object.entries(headers)) if (key.toLowerCase() === wanted) return value;
  return undefined;
}

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function field(value: unknown, key: string): unknown {
  return value !== null && typeof value === "object" ? (value as Record<string, unknown>)[key] : undefined;
}

/** `choices[0].message.content`, trimmed; empty when the reply has none. */
export function replyText(body: unknown): string {
  const choices = field(body, "choices");
  const first = Array.isArray(choices) ? choices[0] : undefined;
  const content = field(field(first, "message"), "content");
  return typeof content === "string" ? content.trim() : "";
}

/** Retry-After as milliseconds: whole or decimal seconds, else an HTTP date from now; none when unreadable. */
export function retryAfterMs(header: string | undefined, now: number): number | undefined {
  if (header === undefined) return undefined;
  const text = header.trim();
  if (text === "") return undefined;
  if (/^\d+(\.\d+)?$/.test(text)) return Number(text) * 1000;
  // An HTTP date names its day and month; the date reader would also take "-2" as a year.
  if (!/[a-z]/i.test(text)) return undefined;
  const date = Date.parse(text);
  if (!Number.isFinite(date)) return undefined;
  return Math.max(0, date - now);
}

export class ChatCompletionClient {
  private readonly endpoint: () => string;
  private readonly timeoutMs: number;
  private readonly random: () => number;
  private readonly now: () => number;
  private readonly sleep: (ms: number, signal?: AbortSignal) => Promise<void>;
  private readonly send: (request: HttpRequest) => Promise<HttpResponse>;
  private readonly warn: (line: string) => void;

  constructor(options: ChatClientOptions = {}) {
    this.endpoint = options.endpoint ?? deepSeekChatEndpoint;
    this.timeoutMs = options.timeoutMs ?? ATTEMPT_TIMEOUT_MS;
    this.random = options.random ?? Math.random;
    this.now = options.now ?? (() => getClock().now());
    this.sleep = options.sleep ?? abortableSleep;
    this.send = options.send ?? http.fetch;
    this.warn = options.warn ?? ((line) => console.warn(line));
  }

  /** The reply text (trimmed; empty when there is none). */
  async complete(request: ChatRequest): Promise<string> {
    const body = chatRequestBody(request);
    for (let attempt = 0; ; attempt++) {
      const outcome = await this.attempt(request, body, attempt);
      if (outcome.ok) return outcome.text;
      const { failure } = outcome;
      if (failure.status === 401 || failure.status === 402) throw new FatalProviderError(failure.message, failure.status, failure.code);
      if (failure.delayMs === undefined || attempt >= MAX_ATTEMPTS - 1) throw new ChatRequestError(failure.message, failure.status, failure.code);
      this.warn(`[deepseek] ${failure.message} — retrying in ${Math.round(failure.delayMs)}ms (attempt ${attempt + 1}/${MAX_ATTEMPTS})`);
      request.onRetry?.({ message: failure.message, nextAttempt: attempt + 2, delayMs: failure.delayMs });
      await this.sleep(failure.delayMs, request.signal);
    }
  }

  private backoff(attempt: number): number {
    return BACKOFF_BASE_MS * 2 ** attempt + Math.round(this.random() * BACKOFF_JITTER_MS);
  }

  private async attempt(request: ChatRequest, body: string, attempt: number): Promise<AttemptOutcome> {
    const { signal } = request;
    if (signal?.aborted) throw cancelledError();
    const controller = new AbortController();
    let timedOut = false;
    const onAbort = () => controller.abort();
    signal?.addEventListener("abort", onAbort, { once: true });
    const timer = setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, this.timeoutMs);
    try {
      let response: HttpResponse;
      try {
        response = await this.send({
          url: this.endpoint(),
          method: "POST",
          headers: { "Content-Type": "application/json", Accept: "application/json", Authorization: `Bearer ${request.access}` },
          body,
          timeoutMs: this.timeoutMs + HOST_TIMEOUT_MARGIN_MS,
          signal: controller.signal,
        });
      } catch {
        if (signal?.aborted) throw cancelledError();
        const message = timedOut
          ? `${PROVIDER_LABEL} did not answer within ${this.timeoutMs / 1000} seconds.`
          : `Could not reach ${PROVIDER_LABEL}. Check your internet connection.`;
        return { ok: false, failure: { message, delayMs: this.backoff(attempt) } };
      }
      if (response.status >= 200 && response.status < 300) {
        const parsed = parseJson(response.body);
        if (parsed === undefined) return { ok: false, failure: { message: `${PROVIDER_LABEL} sent a reply that could not be read.`, status: response.status } };
        return { ok: true, text: replyText(parsed) };
      }
      return { ok: false, failure: this.statusFailure(response, request.access, attempt) };
    } finally {
      clearTimeout(timer);
      signal?.removeEventListener("abort", onAbort);
    }
  }

  private statusFailure(response: HttpResponse, key: string, attempt: number): AttemptFailure {
    const { status } = response;
    const error = field(parseJson(response.body), "error");
    const serviceMessage = field(error, "message");
    const message = typeof serviceMessage === "string" && serviceMessage.trim() !== "" ? maskSecret(serviceMessage, key) : `API error: ${status}`;
    const rawCode = field(error, "code");
    const code = typeof rawCode === "string" || typeof rawCode === "number" ? maskSecret(String(rawCode), key) : undefined;
    if (status !== 429 && status < 500) return { message, status, code };
    const delayMs = retryAfterMs(headerValue(response.headers, "retry-after"), this.now()) ?? this.backoff(attempt);
    return { message, status, code, delayMs };
  }
}

let pageClient = new ChatCompletionClient();

/** One chat request with the page's client: the reply text, or a failure (see the client). */
export function chatComplete(request: ChatRequest): Promise<string> {
  return pageClient.complete(request);
}

/** Puts another client in the page's place (tests: a short time-out, waits they control); answers how to put the old one back. */
export function replaceChatClient(client: ChatCompletionClient): () => void {
  const previous = pageClient;
  pageClient = client;
  return () => {
    pageClient = previous;
  };
}
