import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { useState } from "react";
import { settle } from "../shell/bridge/mockBridge";
import { saveSubtitleLayout, loadSubtitleLayout } from "../subtitles/subtitleLayout";
import type { ChatRequest } from "../subtitles/ai/chatClient";
import { VocabularyHint } from "./VocabularyHint";
import { SUGGESTION_SYSTEM_PROMPT } from "./vocabularySuggestion";

const chat = vi.hoisted(() => ({
  requests: [] as ChatRequest[],
  replies: [] as { resolve: (text: string) => void; reject: (error: unknown) => void }[],
  key: "sk-test" as string | null,
}));

vi.mock("../subtitles/ai/chatClient", () => ({
  chatComplete: (request: ChatRequest) =>
    new Promise<string>((resolve, reject) => {
      chat.requests.push(request);
      chat.replies.push({ resolve, reject });
      request.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
    }),
}));
vi.mock("../subtitles/ai/provider", () => ({ getDeepSeekKey: async () => chat.key }));

const EMOJI = "\u{1F389}";

function showField(value: string, onChange = vi.fn(), fileNames?: string[]) {
  render(
    <MemoryRouter>
      <VocabularyHint value={value} onChange={onChange} fileNames={fileNames} />
    </MemoryRouter>,
  );
  return onChange;
}

/** The field with its own state, as the screens keep it. */
function Stateful({ fileNames }: { fileNames?: string[] }) {
  const [text, setText] = useState("Old, Names");
  return <VocabularyHint value={text} onChange={setText} fileNames={fileNames} />;
}

function showStateful(fileNames?: string[]) {
  render(
    <MemoryRouter>
      <Stateful fileNames={fileNames} />
    </MemoryRouter>,
  );
}

async function openSuggest() {
  await act(settle);
  fireEvent.click(screen.getByRole("button", { name: "Suggest" }));
}

beforeEach(() => {
  chat.requests.length = 0;
  chat.replies.length = 0;
  chat.key = "sk-test";
});

afterEach(() => {
  saveSubtitleLayout({ ...loadSubtitleLayout(), reduceHallucinations: false });
  vi.restoreAllMocks();
});

describe("VocabularyHint", () => {
  test("the counter counts characters: 900 emoji are 900, and the field takes them", () => {
    const onChange = showField(EMOJI.repeat(899));
    expect(screen.getByTestId("vocabulary-counter").textContent).toBe("899/900");
    fireEvent.change(screen.getByLabelText("Vocabulary"), { target: { value: EMOJI.repeat(900) } });
    expect(onChange).toHaveBeenCalledWith(EMOJI.repeat(900));
  });

  test("a paste past the limit is cut to 900 characters", () => {
    const onChange = showField("");
    fireEvent.change(screen.getByLabelText("Vocabulary"), { target: { value: "Ж".repeat(950) } });
    expect(onChange).toHaveBeenCalledWith("Ж".repeat(900));
  });

  test.each([
    [810, false],
    [811, true],
  ])("%i emoji take the warning colour: %s", (count, warned) => {
    showField(EMOJI.repeat(count));
    const counter = screen.getByTestId("vocabulary-counter");
    expect(counter.textContent).toBe(`${count}/900`);
    expect(counter.className.includes("text-amber-600")).toBe(warned);
  });

  test("says the vocabulary is not used while Reduce hallucinations is on", () => {
    saveSubtitleLayout({ ...loadSubtitleLayout(), reduceHallucinations: true });
    showField("Goku");
    expect(screen.getByText(/Not used: “Reduce hallucinations” is on, and Whisper then ignores the vocabulary\./)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Change it in Settings" })).toBeTruthy();
  });

  test("Suggest is disabled without a key", async () => {
    chat.key = null;
    showField("");
    await act(settle);
    const suggest = screen.getByRole("button", { name: "Suggest" }) as HTMLButtonElement;
    expect(suggest.disabled).toBe(true);
    expect(suggest.title).toBe("Add a DeepSeek key in Settings → AI Providers to use this");
  });

  test("ten files send the first five names with the system prompt, and the answer replaces the field", async () => {
    const files = Array.from({ length: 10 }, (_, i) => `Show S01E0${i}.mkv`);
    showStateful(files);
    await openSuggest();
    const fromNames = screen.getByRole("button", { name: /From the file names/ });
    expect(fromNames.textContent).toContain("Show S01E00.mkv, Show S01E01.mkv +8 more");
    fireEvent.click(fromNames);
    await act(settle);
    expect(chat.requests).toHaveLength(1);
    expect(chat.requests[0]).toMatchObject({
      access: "sk-test",
      system: SUGGESTION_SYSTEM_PROMPT,
      user: "Filenames:\n- Show S01E00.mkv\n- Show S01E01.mkv\n- Show S01E02.mkv\n- Show S01E03.mkv\n- Show S01E04.mkv",
      temperature: 0.2,
      maxTokens: 200,
      json: false,
    });
    await act(async () => {
      chat.replies[0].resolve("Goku, Vegeta");
      await settle();
    });
    expect((screen.getByLabelText("Vocabulary") as HTMLInputElement).value).toBe("Goku, Vegeta");
    expect(screen.queryByText("Suggest vocabulary with AI")).toBeNull();
  });

  test("a second title aborts the first request without an error, and only its answer fills the field", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    showStateful();
    await openSuggest();
    const title = screen.getByLabelText("Title");
    fireEvent.change(title, { target: { value: "Dragon Ball" } });
    fireEvent.keyDown(title, { key: "Enter" });
    await act(settle);
    fireEvent.change(title, { target: { value: " Naruto " } });
    fireEvent.keyDown(title, { key: "Enter" });
    await act(settle);
    expect(chat.requests.map((r) => r.user)).toEqual(["Dragon Ball", "Naruto"]);
    expect(chat.requests[0].signal?.aborted).toBe(true);
    await act(async () => {
      chat.replies[0].resolve("Goku");
      chat.replies[1].resolve("Naruto Uzumaki, Sasuke");
      await settle();
    });
    expect((screen.getByLabelText("Vocabulary") as HTMLInputElement).value).toBe("Naruto Uzumaki, Sasuke");
    expect(screen.queryByText(/No suggestion came back/)).toBeNull();
    expect(errors).not.toHaveBeenCalled();
  });

  test.each([
    ["an empty reply", (reply: (typeof chat.replies)[number]) => reply.resolve("  "), false],
    ["a failed request", (reply: (typeof chat.replies)[number]) => reply.reject(new Error("HTTP 500")), true],
  ])("%s shows the failure line and leaves the field alone", async (_case, answer, logged) => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    showStateful();
    await openSuggest();
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: "Bleach" } });
    fireEvent.click(screen.getByRole("button", { name: "Go" }));
    await act(async () => {
      await settle();
      answer(chat.replies[0]);
      await settle();
    });
    expect(screen.getByText("No suggestion came back. Check your key in Settings → AI Providers.")).toBeTruthy();
    expect((screen.getByLabelText("Vocabulary") as HTMLInputElement).value).toBe("Old, Names");
    if (logged) expect(errors).toHaveBeenCalledWith("[VocabularyHint] Failed:", expect.any(Error));
    else expect(errors).not.toHaveBeenCalled();
  });

  test("without files the file-name action is disabled and says so", async () => {
    showStateful([]);
    await openSuggest();
    const fromNames = screen.getByRole("button", { name: /From the file names/ }) as HTMLButtonElement;
    expect(fromNames.textContent).toContain("No files checked");
    expect(fromNames.disabled).toBe(true);
    expect(fromNames.title).toBe("Check at least one file first");
  });
});
