// The AI Clean Up screen with the real batch engine and chat client; the chat service is the
// loopback stand-in behind the MockBridge's page HTTP.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { MockBridge, settle } from "../../shell/bridge/mockBridge";
import { taskRegistry } from "../../shell/taskRegistry";
import { AiCleanUpScreen } from "./AiCleanUpScreen";
import { failedNotice, runPercent, stoppedText } from "./aiCleanUp";
import { DEEPSEEK_KEY_NAME } from "./provider";
import { failingRequests, installQuickChatClient } from "./testing/failingRequests";
import { chatReply, useLoopbackChat, numberedTexts, systemMessage, userMessage, type ScriptedAnswer } from "./testing/loopbackChat";

const KEY = "sk-cleanup-test-0123456789";
const DIR = "/home/tester/subs";
const server = useLoopbackChat();
let bridge: MockBridge;

beforeEach(() => {
  bridge = server.installBridge();
  bridge.credentialStore.set(DEEPSEEK_KEY_NAME, KEY);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "debug").mockImplementation(() => undefined);
});
let restoreClient: (() => void) | null = null;

afterEach(() => {
  restoreClient?.();
  restoreClient = null;
  server.reset();
  bridge.uninstall();
  delete window.__quilloraEndpointsBase;
});

const time = (s: number) => `00:00:${String(s).padStart(2, "0")},000`;
/** An SRT of `n` subtitles "Line 0" … one second each. */
const srt = (n: number) => Array.from({ length: n }, (_, i) => `${i + 1}\n${time(i)} --> ${time(i + 1)}\nLine ${i}\n`).join("\n");
/** Answers every numbered line with "Clean " before it. */
const clean: ScriptedAnswer = (request) => chatReply(JSON.stringify({ items: numberedTexts(request).map((text) => `Clean ${text}`) }));

async function flush() {
  await act(async () => settle());
}

/** Waits, letting real I/O through, until the check holds. */
async function until(check: () => void) {
  await act(async () => {
    await vi.waitFor(check, { timeout: 15000, interval: 5 });
  });
}

async function openFile(name: string, count: number) {
  const path = `${DIR}/${name}`;
  bridge.fs.seed(path, srt(count));
  bridge.scriptDialog("open", [path]);
  fireEvent.click(screen.getAllByRole("button", { name: "Open file" })[0]);
  await flush();
  return path;
}

async function openScreen(name = "show.srt", count = 3) {
  render(
    <MemoryRouter>
      <AiCleanUpScreen />
    </MemoryRouter>,
  );
  await flush();
  return openFile(name, count);
}

const startButton = () => screen.getByRole("button", { name: /^(Start AI clean up|Run again)$/ }) as HTMLButtonElement;
const stopButton = () => screen.getByRole("button", { name: /^Stop · \d+%$/ });
const messages = () => bridge.dialogsShown.filter((d) => d.kind === "message").map((d) => d.args);
const idle = () => expect(screen.queryByRole("button", { name: /^Stop · / })).toBeNull();

describe("AI Clean Up", () => {
  test("without a goal the start button is disabled; the hint lists the chosen goals in their order", async () => {
    await openScreen();
    expect(screen.getByText("grammar, spelling, punctuation, misheard words and names.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Fix errors/ }));
    expect(screen.getByText("Pick at least one.")).toBeTruthy();
    expect(startButton().disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: /Tighten/ }));
    fireEvent.click(screen.getByRole("button", { name: /Improve flow/ }));
    expect(screen.getByText("rewrite awkward sentences so they read naturally; condense wordy or repetitive lines.")).toBeTruthy();
    expect(startButton().disabled).toBe(false);
  });

  test.each([
    { name: "show.en.srt", inPrompt: "Keep the subtitles in English;", help: " The subtitles are kept in English." },
    { name: "show.srt", inPrompt: "Keep the subtitles in their original language;", help: "" },
  ])("$name: the prompt's language and the context hint's help", async ({ name, inPrompt, help }) => {
    server.otherwise(clean);
    await openScreen(name, 3);
    expect(screen.getByText(`Helps the AI recognise character names and franchise-specific terminology.${help}`)).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText("e.g. Breaking Bad, Game of Thrones season 2…"), { target: { value: "  Breaking Bad  " } });
    fireEvent.click(startButton());
    await until(() => screen.getByRole("button", { name: "Run again" }));
    expect(server.log).toHaveLength(1);
    const system = systemMessage(server.log[0]);
    expect(system).toContain(inPrompt);
    expect(system).toContain("\nContext: Breaking Bad\n");
    expect(numberedTexts(server.log[0])).toEqual(["Line 0", "Line 1", "Line 2"]);
    expect(screen.getByText("Clean Line 1")).toBeTruthy();
    expect(screen.getByText("3 of 3 change. Highlighted rows are the ones that will be written.")).toBeTruthy();
  });

  test("a run registers its task, shows both progress bars, disables the controls and is saved by the frame", async () => {
    const path = await openScreen("episode.srt", 12);
    server.otherwise((request) => (numberedTexts(request).includes("Line 10") ? { stall: true } : clean(request)));
    fireEvent.click(startButton());
    await until(() => expect(screen.getByText("Subtitles 10 / 12")).toBeTruthy());
    expect(screen.getByText("Batches 1 / 2")).toBeTruthy();
    screen.getByRole("button", { name: "Stop · 83%" });
    expect(taskRegistry.getTasks().get("ai-cleanup")?.label).toBe("AI cleaning episode.srt");
    expect((screen.getByRole("button", { name: /Fix errors/ }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByPlaceholderText(/Breaking Bad/) as HTMLInputElement).disabled).toBe(true);
    // The registry's cancel action is the screen's stop.
    await act(async () => void taskRegistry.getTasks().get("ai-cleanup")?.onCancel?.());
    await until(() => screen.getByRole("button", { name: "Run again" }));
    expect(taskRegistry.getTasks().has("ai-cleanup")).toBe(false);
    expect(screen.getByText(stoppedText(10, 12))).toBeTruthy();
    expect(screen.queryByText("Subtitles 10 / 12")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await flush();
    const written = bridge.fs.readText(path);
    expect(written).toContain("Clean Line 9\n");
    expect(written).toContain("\nLine 10\n");
    expect(written).not.toContain("Clean Line 10");
  });

  test("a stop after two of five batches of ten keeps all 50 subtitles with the first 20 cleaned", async () => {
    await openScreen("film.srt", 50);
    server.otherwise((request) => (numberedTexts(request).includes("Line 20") ? { stall: true } : clean(request)));
    fireEvent.click(startButton());
    await server.whenRequests(3);
    await until(() => expect(screen.getByText("Batches 2 / 5")).toBeTruthy());
    screen.getByRole("button", { name: "Stop · 40%" });
    fireEvent.click(stopButton());
    await until(() => screen.getByRole("button", { name: "Run again" }));
    expect(screen.getByText("Stopped")).toBeTruthy();
    expect(screen.getByText("20 subtitles of 50 were cleaned before you stopped; the rest are unchanged. Save keeps what was done.")).toBeTruthy();
    expect(screen.getByText("20 of 50 change. Highlighted rows are the ones that will be written.")).toBeTruthy();
    expect(server.log).toHaveLength(3);
    expect(messages()).toEqual([]);
  });

  test("a stop before any batch finished leaves no result", async () => {
    await openScreen("film.srt", 50);
    server.otherwise({ stall: true });
    fireEvent.click(startButton());
    await server.whenRequests(3);
    fireEvent.click(stopButton());
    await until(() => expect(taskRegistry.getTasks().has("ai-cleanup")).toBe(false));
    await flush();
    idle();
    screen.getByRole("button", { name: "Start AI clean up" });
    expect(screen.queryByText("Stopped")).toBeNull();
    expect(screen.getByText("Nothing changes with the current settings.")).toBeTruthy();
    expect(server.log).toHaveLength(3);
  });

  test("opening another file during a run aborts it: no request afterwards and no result", async () => {
    await openScreen("first.srt", 50);
    server.otherwise((request) => (numberedTexts(request).includes("Line 10") ? clean(request) : { stall: true }));
    fireEvent.click(startButton());
    await server.whenRequests(3);
    await until(() => expect(screen.getByText("Batches 1 / 5")).toBeTruthy());
    await openFile("second.srt", 4);
    await until(() => expect(taskRegistry.getTasks().has("ai-cleanup")).toBe(false));
    await flush();
    idle();
    expect(bridge.abortedHttp).toHaveLength(2);
    screen.getByRole("button", { name: "Start AI clean up" });
    expect(screen.queryByText("Stopped")).toBeNull();
    expect(screen.getByText("Nothing changes with the current settings.")).toBeTruthy();
    expect(server.log).toHaveLength(3);
    expect(messages()).toEqual([]);
  });

  test("without a key: the warning and no request", async () => {
    bridge.credentialStore.delete(DEEPSEEK_KEY_NAME);
    await openScreen();
    fireEvent.click(startButton());
    await flush();
    expect(messages()).toEqual([{ text: "Add an AI provider key in Settings → AI Providers.", title: "AI provider not configured", kind: "warning" }]);
    expect(server.log).toHaveLength(0);
    screen.getByRole("button", { name: "Start AI clean up" });
  });

  test("a refused key before any batch finished ends the run with the error box, the service's message and where to mend it; no result", async () => {
    server.otherwise({ status: 401, body: { error: { message: "Authentication Fails, Your api key is invalid" } } });
    await openScreen("show.srt", 3);
    fireEvent.click(startButton());
    await until(() => expect(messages()).toHaveLength(1));
    await until(() => idle());
    expect(messages()[0]).toEqual({
      text: "Authentication Fails, Your api key is invalid. Check the DeepSeek key in Settings → AI Providers.",
      title: "AI clean up failed",
      kind: "error",
    });
    screen.getByRole("button", { name: "Start AI clean up" });
    expect(screen.getByText("Nothing changes with the current settings.")).toBeTruthy();
  });

  test("a refused key from the fifth batch keeps the first four batches' subtitles for Save", async () => {
    // Batches of five, one at a time: the fifth starts at Line 20.
    const path = await openScreen("film.srt", 30);
    const refused = { status: 401, body: { error: { message: "Authentication Fails, Your api key: sk-cleanup-test-0123456789 is invalid" } } };
    server.otherwise((request) => (numberedTexts(request).includes("Line 20") ? refused : clean(request)));
    fireEvent.change(screen.getByLabelText("Batch size"), { target: { value: "5" } });
    fireEvent.change(screen.getByLabelText("Parallel batches"), { target: { value: "1" } });
    fireEvent.click(startButton());
    await until(() => screen.getByRole("button", { name: "Run again" }));
    const reason = "Authentication Fails, Your api key: *** is invalid. Check the DeepSeek key in Settings → AI Providers.";
    expect(messages()).toEqual([
      {
        text: "Authentication Fails, Your api key: *** is invalid. 20 subtitles were cleaned before it stopped; Save keeps what was done. Check the DeepSeek key in Settings → AI Providers.",
        title: "AI clean up failed",
        kind: "error",
      },
    ]);
    expect(screen.getByText("Stopped")).toBeTruthy();
    expect(screen.getByText(`20 subtitles of 30 were cleaned before it stopped; the rest are unchanged. Save keeps what was done. ${reason}`)).toBeTruthy();
    expect(server.log).toHaveLength(5);
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await flush();
    const written = bridge.fs.readText(path);
    for (let i = 0; i < 30; i++) expect(written).toContain(i < 20 ? `\nClean Line ${i}\n` : `\nLine ${i}\n`);
  });

  test.each(failingRequests(KEY))("the failed notice names the subtitles and the reason for $name", async ({ answer: failing, reason }) => {
    restoreClient = installQuickChatClient();
    server.otherwise((request) => (numberedTexts(request).includes("Line 10") ? failing : clean(request)));
    await openScreen("show.srt", 13);
    fireEvent.change(screen.getByLabelText("Batch size"), { target: { value: "5" } });
    fireEvent.click(startButton());
    await until(() => screen.getByRole("button", { name: "Run again" }));
    expect(screen.getByText("3 subtitles could not be cleaned")).toBeTruthy();
    expect(screen.getByText(`Numbers 11–13. ${reason} They were left as they were. Run again to retry.`)).toBeTruthy();
    expect(screen.getByText("10 of 13 change. Highlighted rows are the ones that will be written.")).toBeTruthy();
    expect(userMessage(server.log[0])).toContain("1. Line 0\n");
  });
});

describe("texts", () => {
  test.each([
    { current: 0, total: 0, percent: 0 },
    { current: 1, total: 8, percent: 13 },
    { current: 29, total: 200, percent: 15 },
    { current: 1, total: 3, percent: 33 },
    { current: 2, total: 3, percent: 67 },
    { current: 50, total: 50, percent: 100 },
  ])("$current of $total is $percent%", ({ current, total, percent }) => {
    expect(runPercent(current, total)).toBe(percent);
  });

  test.each([
    { stoppedAt: 1, total: 1, text: "1 subtitle of 1 was cleaned before you stopped; the rest are unchanged. Save keeps what was done." },
    { stoppedAt: 20, total: 50, text: "20 subtitles of 50 were cleaned before you stopped; the rest are unchanged. Save keeps what was done." },
  ])("stopped after $stoppedAt of $total", ({ stoppedAt, total, text }) => {
    expect(stoppedText(stoppedAt, total)).toBe(text);
  });

  test.each([
    {
      gaps: { numbers: [4], reasons: ["the model kept returning a different number of lines than it was asked for"] },
      title: "1 subtitle could not be cleaned",
      text: "Number 4. Reason: The model kept returning a different number of lines than it was asked for. It was left as it was. Run again to retry.",
    },
    {
      gaps: { numbers: [2, 3, 4, 9], reasons: ["Bad batch", "DeepSeek did not answer within 120 seconds."] },
      title: "4 subtitles could not be cleaned",
      text: "Numbers 2–4 and 9. Last reason: DeepSeek did not answer within 120 seconds. They were left as they were. Run again to retry.",
    },
  ])("failed notice: $title", ({ gaps, title, text }) => {
    expect(failedNotice(gaps)).toEqual({ title, text });
  });
});
