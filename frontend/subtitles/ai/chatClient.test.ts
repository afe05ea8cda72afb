import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MockBridge } from "../../shell/bridge/mockBridge";
import { deepSeekChatEndpoint } from "../../shell/config";
import { abortableSleep, cancelledError, isCancelled } from "./cancellation";
import { ChatCompletionClient, chatRequestBody, FatalProviderError, retryAfterMs, type ChatRequest } from "./chatClient";
import { chatReply, useLoopbackChat, refusedPort, type ScriptedAnswer } from "./testing/loopbackChat";
import { VirtualTime } from "./testing/virtualTime";

const KEY = "sk-test-0123456789abcdef";

const server = useLoopbackChat();
let bridge: MockBridge;
let time: VirtualTime;
let warnings: string[];

beforeEach(() => {
  bridge = new MockBridge().install();
  server.forward(bridge);
  time = new VirtualTime();
  server.now = time.now;
  warnings = [];
});
afterEach(() => {
  server.reset();
  bridge.uninstall();
});

function client(overrides: { endpoint?: string; timeoutMs?: number; sleep?: (ms: number, signal?: AbortSignal) => Promise<void> } = {}) {
  return new ChatCompletionClient({
    endpoint: () => overrides.endpoint ?? server.endpoint,
    timeoutMs: overrides.timeoutMs ?? 120_000,
    random: () => 0.5,
    now: time.now,
    sleep: overrides.sleep ?? time.sleep,
    warn: (line) => warnings.push(line),
  });
}

function request(fields: Partial<ChatRequest> = {}): ChatRequest {
  return { access: KEY, system: "You translate.", user: "1. Hola\n", temperature: 0.3, maxTokens: 2048, json: true, ...fields };
}

const error = (status: number, message?: string, headers?: Record<string, string>): ScriptedAnswer => ({
  status,
  headers,
  body: message === undefined ? {} : { error: { message, code: `code_${status}` } },
});

const retryDate = () => new Date(time.now() + 5000).toUTCString();

describe("chatComplete against the loopback endpoint", () => {
  type Case = {
    name: string;
    answers: () => ScriptedAnswer[];
    result?: string;
    failure?: { name: string; message: string; status?: number };
    requests: number;
    waits: number[];
  };
  const cases: Case[] = [
    { name: "200 with content: the reply, trimmed", answers: () => [chatReply('  {"translations": ["Hello"]}\n')], result: '{"translations": ["Hello"]}', requests: 1, waits: [] },
    { name: "200 without choices: the empty text", answers: () => [{ status: 200, body: { id: "x" } }], result: "", requests: 1, waits: [] },
    { name: "429 with Retry-After: 3 waits 3,000 ms", answers: () => [error(429, "Slow down", { "Retry-After": "3" }), chatReply("ok")], result: "ok", requests: 2, waits: [3000] },
    { name: "429 with Retry-After as an HTTP date waits until then", answers: () => [error(429, "Slow down", { "Retry-After": retryDate() }), chatReply("ok")], result: "ok", requests: 2, waits: [5000] },
    {
      name: "four 503: waits of about 1, 2 and 4 s, then the fourth message",
      answers: () => [error(503, "busy 1"), error(503, "busy 2"), error(503, "busy 3"), error(503, "busy 4")],
      failure: { name: "Error", message: "busy 4", status: 503 },
      requests: 4,
      waits: [1125, 2125, 4125],
    },
    { name: "500 without a message: the status sentence", answers: () => [error(500), error(500), error(500), error(500)], failure: { name: "Error", message: "API error: 500" }, requests: 4, waits: [1125, 2125, 4125] },
    { name: "401 stops at once", answers: () => [error(401, "Authentication Fails")], failure: { name: "FatalProviderError", message: "Authentication Fails", status: 401 }, requests: 1, waits: [] },
    { name: "402 stops at once", answers: () => [error(402, "Insufficient Balance")], failure: { name: "FatalProviderError", message: "Insufficient Balance", status: 402 }, requests: 1, waits: [] },
    { name: "400 fails at once with the service's message", answers: () => [error(400, "Invalid request body")], failure: { name: "Error", message: "Invalid request body", status: 400 }, requests: 1, waits: [] },
  ];

  test.each(cases)("$name", async ({ answers, result, failure, requests, waits }) => {
    server.script(...answers());
    const outcome = client().complete(request());
    if (failure) {
      const caught = await outcome.then(
        () => null,
        (e: unknown) => e,
      );
      expect(caught).toBeInstanceOf(Error);
      expect(caught).toMatchObject({ name: failure.name, message: failure.message, ...(failure.status ? { status: failure.status } : {}) });
      expect(caught instanceof FatalProviderError).toBe(failure.name === "FatalProviderError");
    } else {
      await expect(outcome).resolves.toBe(result);
    }
    expect(server.log).toHaveLength(requests);
    expect(time.waits).toEqual(waits);
    // The attempts were sent that far apart on the client's clock.
    const gaps = server.log.slice(1).map((r, i) => r.sentAt - server.log[i].sentAt);
    expect(gaps).toEqual(waits);
  });

  test("each retry is announced with the message, the delay and the attempt", async () => {
    server.script(error(503, "busy"), error(429, "Slow down", { "retry-after": "3" }), chatReply("ok"));
    await client().complete(request());
    expect(warnings).toEqual(["[deepseek] busy — retrying in 1125ms (attempt 1/4)", "[deepseek] Slow down — retrying in 3000ms (attempt 2/4)"]);
  });

  test("the body goes in the documented key order with the three headers", async () => {
    server.script(chatReply("ok"), chatReply("ok"));
    await client().complete(request());
    await client().complete(request({ json: false, temperature: 0.25, maxTokens: 4000 }));
    const [withJson, plain] = server.log;
    expect(withJson.method).toBe("POST");
    expect(withJson.path).toBe("/ai-chat/v1/chat/completions");
    expect(withJson.headers.authorization).toBe(`Bearer ${KEY}`);
    expect(withJson.headers["content-type"]).toBe("application/json");
    expect(withJson.headers.accept).toBe("application/json");
    expect(withJson.body).toBe(
      '{"model":"deepseek-chat","messages":[{"role":"system","content":"You translate."},{"role":"user","content":"1. Hola\\n"}],"temperature":0.3,"max_tokens":2048,"response_format":{"type":"json_object"}}',
    );
    expect(Object.keys(plain.json as object)).toEqual(["model", "messages", "temperature", "max_tokens"]);
    expect(plain.json).toMatchObject({ temperature: 0.25, max_tokens: 4000 });
  });

  test("a stalled answer ends with the time-out sentence after four attempts", async () => {
    server.otherwise({ stall: true });
    await expect(client({ timeoutMs: 50 }).complete(request())).rejects.toThrow("DeepSeek did not answer within 0.05 seconds.");
    expect(server.log).toHaveLength(4);
    expect(time.waits).toEqual([1125, 2125, 4125]);
    // Each stalled request was ended in the host, not left running.
    expect(bridge.abortedHttp).toHaveLength(4);
  });

  test("a refused connection ends with the network sentence", async () => {
    const port = await refusedPort();
    const outcome = client({ endpoint: `http://127.0.0.1:${port}/ai-chat/v1/chat/completions` }).complete(request());
    await expect(outcome).rejects.toThrow("Could not reach DeepSeek. Check your internet connection.");
    expect(time.waits).toEqual([1125, 2125, 4125]);
  });

  test("an abort during the request ends it at once with the cancellation, and nothing more is sent", async () => {
    server.otherwise({ stall: true });
    const controller = new AbortController();
    const outcome = client().complete(request({ signal: controller.signal }));
    await server.whenRequests(1);
    controller.abort();
    const caught = await outcome.catch((e: unknown) => e);
    expect(isCancelled(caught)).toBe(true);
    expect(caught).toMatchObject({ message: "Cancelled", name: "AbortError" });
    expect(bridge.abortedHttp).toHaveLength(1);
    await new Promise((resolve) => setTimeout(resolve, 30));
    expect(server.log).toHaveLength(1);
    expect(time.waits).toEqual([]);
  });

  test("an abort during the back-off ends the wait at once, and nothing more is sent", async () => {
    server.otherwise(error(503, "busy"));
    const controller = new AbortController();
    const started = Date.now();
    // The real wait (about a second) is cut short a few milliseconds after it began.
    const slow = new ChatCompletionClient({
      endpoint: () => server.endpoint,
      random: () => 0,
      warn: () => setTimeout(() => controller.abort(), 5),
    });
    const caught = await slow.complete(request({ signal: controller.signal })).catch((e: unknown) => e);
    expect(isCancelled(caught)).toBe(true);
    expect(Date.now() - started).toBeLessThan(900);
    expect(server.log).toHaveLength(1);
  });

  test("without an endpoint of its own the client follows the host's override to the \"ai-chat\" role", async () => {
    server.script(chatReply("ok"));
    window.__quilloraEndpointsBase = `${server.base}/`;
    try {
      await new ChatCompletionClient({ now: time.now, sleep: time.sleep }).complete(request());
    } finally {
      delete window.__quilloraEndpointsBase;
    }
    expect(server.log.map((r) => r.path)).toEqual(["/ai-chat/v1/chat/completions"]);
    expect(deepSeekChatEndpoint()).toBe("https://api.deepseek.com/v1/chat/completions");
  });

  test("an already aborted call sends nothing", async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(client().complete(request({ signal: controller.signal }))).rejects.toMatchObject({ name: "AbortError" });
    expect(server.log).toHaveLength(0);
  });

  test("the key is masked where the service's message echoes it", async () => {
    server.script(error(401, `Incorrect API key provided: ${KEY}. Check it.`));
    const caught = (await client().complete(request()).catch((e: unknown) => e)) as Error;
    expect(caught.message).toBe("Incorrect API key provided: ***. Check it.");
    server.script(error(503, `busy for ${KEY}`), chatReply("ok"));
    await client().complete(request());
    expect(warnings.join("\n")).not.toContain(KEY);
  });
});

describe("pieces of the client", () => {
  test.each([
    ["3", 3000],
    [" 0 ", 0],
    ["1.5", 1500],
    ["", undefined],
    ["soon", undefined],
    ["-2", undefined],
    ["Thu, 01 Jan 2026 12:00:07 GMT", 7000],
    ["Thu, 01 Jan 2026 11:00:00 GMT", 0],
  ])("Retry-After %j → %j ms", (header, expected) => {
    expect(retryAfterMs(header, Date.UTC(2026, 0, 1, 12, 0, 0))).toBe(expected);
  });

  test("without JSON output no response_format is sent", () => {
    expect(JSON.parse(chatRequestBody({ system: "s", user: "u", temperature: 0.3, maxTokens: 1, json: false }))).not.toHaveProperty("response_format");
  });
});

describe("abortableSleep", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  test("resolves after the time", async () => {
    let done = false;
    void abortableSleep(1000).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(999);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
  });

  test("rejects at once when aborted while waiting, and clears its timer", async () => {
    const controller = new AbortController();
    const sleeping = abortableSleep(60_000, controller.signal);
    controller.abort();
    await expect(sleeping).rejects.toMatchObject({ name: "AbortError", message: "Cancelled" });
    expect(vi.getTimerCount()).toBe(0);
  });

  test("rejects at once when the signal has already fired", async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(abortableSleep(10, controller.signal)).rejects.toEqual(cancelledError());
  });

  test("isCancelled tells a cancellation from a failure", () => {
    expect(isCancelled(cancelledError())).toBe(true);
    expect(isCancelled(new DOMException("The request was aborted.", "AbortError"))).toBe(true);
    expect(isCancelled(new Error("Cancelled"))).toBe(false);
    expect(isCancelled(new FatalProviderError("x", 401))).toBe(false);
  });
});
