import { describe, expect, it } from "vitest";
import { NothingToDo } from "../model/errors";
import type { HostAiCleanUpRequest, HostAiCleanUpResult, HostTranslateRequest, HostTranslateResult } from "../host/hostTypes";
import { FakeHost } from "../run/runnerTestKit";
import { block, runStep, stepContext, subtitlesOf, subtitlesOut } from "./stepTestKit";
import { aiCleanupAction, translateAction } from "./subtitleActions";

const three = () => [block(1, 2, "<i>One</i>"), block(3, 4, "{\\an8}Two"), block(5, 6, "Three")];

function translatingHost(answer: (request: HostTranslateRequest) => HostTranslateResult) {
  const host = new FakeHost();
  const requests: HostTranslateRequest[] = [];
  host.translate = async (request) => {
    requests.push(request);
    return answer(request);
  };
  return { host, requests };
}

describe("translate", () => {
  it("skips subtitles already in the target language as not needed, without asking the service", async () => {
    const { host, requests } = translatingHost(() => ({ texts: [], gaps: [], stopped: null }));
    const run = runStep(translateAction, {
      host,
      inputs: { subtitles: subtitlesOf(three(), { language: "eng" }) },
      config: { sourceLanguage: "auto", targetLanguage: "en" },
    });
    await expect(run).rejects.toThrow(NothingToDo);
    await expect(run).rejects.toThrow("The subtitles are already in English; nothing to translate, so this branch was skipped.");
    expect(requests).toEqual([]);
  });

  it("sends flattened texts with the request's settings and passes on the translation", async () => {
    const { host, requests } = translatingHost(({ blocks }) => ({ texts: blocks.map((b) => `NL ${b.text}`), gaps: [], stopped: null }));
    const source = subtitlesOf(three(), { language: "und", origin: "transcription", sourcePath: "/films/Film.mkv" });
    const { outputs, record } = await runStep(translateAction, {
      host,
      inputs: { subtitles: source },
      config: { sourceLanguage: "auto", targetLanguage: "nl", style: "faithful", contextHint: "  A sermon  ", useMetricConversion: false },
    });
    expect(requests).toEqual([
      {
        blocks: [expect.objectContaining({ text: "One" }), expect.objectContaining({ text: "Two" }), expect.objectContaining({ text: "Three" })],
        sourceLanguage: "und",
        targetLanguage: "nl",
        style: "faithful",
        contextHint: "A sermon",
        useMetricConversion: false,
        correctAsr: true,
        label: "Film.mkv",
      },
    ]);
    const translated = subtitlesOut(outputs);
    expect(translated).toMatchObject({ language: "nl", origin: "translation", translatedFrom: "und", sourcePath: "/films/Film.mkv" });
    expect(translated.blocks.map((b) => b.text)).toEqual(["NL One", "NL Two", "NL Three"]);
    expect(source.blocks.map((b) => b.text)).toEqual(["<i>One</i>", "{\\an8}Two", "Three"]);
    expect(record.progress[0]).toEqual({ fraction: 0, message: "Preparing…" });
    expect(record.stops).toEqual([]);
    expect(translateAction.describe?.(outputs)).toBe("3 subtitles in Dutch");
  });

  it("keeps the source lines of a rejected batch with keep-original, and warns", async () => {
    const { host } = translatingHost(() => ({ texts: ["Een", "", ""], gaps: [1, 2], stopped: null }));
    const source = subtitlesOf(three());
    const { outputs, record } = await runStep(translateAction, {
      host,
      inputs: { subtitles: source },
      config: { targetLanguage: "nl", onGaps: "keep-original" },
    });
    const blocks = subtitlesOut(outputs).blocks;
    expect(blocks.map((b) => b.text)).toEqual(["Een", "{\\an8}Two", "Three"]);
    expect(blocks[1]).toBe(source.blocks[1]);
    expect(record.logs).toEqual([{ message: "2 subtitles could not be translated and keep their original text.", level: "warn" }]);
  });

  it.each([
    {
      name: "a rejected batch fails the file",
      result: { texts: ["Een", "", "Drie"], gaps: [1], stopped: null },
      error: '1 subtitle could not be translated (the AI service rejected or failed some batches). Set "If some lines fail" to keep the original line to save the rest.',
      stops: [],
    },
    {
      name: "a service that stopped fails the file and stops the run",
      result: { texts: ["Een", "", ""], gaps: [1, 2], stopped: "The AI service refused the key." },
      error: 'The AI service refused the key. 1 subtitle were translated before it stopped. Set "If some lines fail" to keep the original line to save them.',
      stops: ["The AI service refused the key."],
    },
  ])("with onGaps fail: $name", async ({ result, error, stops }) => {
    const { host } = translatingHost(() => result);
    const { context, record } = stepContext(translateAction, {
      host,
      inputs: { subtitles: subtitlesOf(three()) },
      config: { targetLanguage: "nl", onGaps: "fail" },
    });
    await expect(translateAction.execute!(context)).rejects.toThrow(error);
    expect(record.stops).toEqual(stops);
  });

  it("with keep-original and a stopped service, saves the file, names the stop in the warning and stops the run once", async () => {
    const { host } = translatingHost(() => ({ texts: ["Een", "", ""], gaps: [1, 2], stopped: "Out of credit." }));
    const { outputs, record } = await runStep(translateAction, {
      host,
      inputs: { subtitles: subtitlesOf(three()) },
      config: { targetLanguage: "nl", onGaps: "keep-original" },
    });
    expect(subtitlesOut(outputs).blocks.map((b) => b.text)).toEqual(["Een", "{\\an8}Two", "Three"]);
    expect(record.stops).toEqual(["Out of credit."]);
    expect(record.logs).toEqual([{ message: "2 subtitles could not be translated and keep their original text. Out of credit.", level: "warn" }]);
  });

  it("uses a chosen source language over the subtitles' own and fails on no subtitles", async () => {
    const { host, requests } = translatingHost(() => ({ texts: ["Uno"], gaps: [], stopped: null }));
    const { outputs } = await runStep(translateAction, {
      host,
      inputs: { subtitles: subtitlesOf([block(0, 1, "One")], { language: "es" }) },
      config: { sourceLanguage: "en", targetLanguage: "es" },
    });
    expect(requests[0].sourceLanguage).toBe("en");
    expect(subtitlesOut(outputs).translatedFrom).toBe("en");
    await expect(
      runStep(translateAction, { host, inputs: { subtitles: subtitlesOf([]) }, config: { targetLanguage: "nl" } }),
    ).rejects.toThrow("There are no subtitles to translate.");
  });
});

function cleaningHost(answer: (request: HostAiCleanUpRequest) => HostAiCleanUpResult) {
  const host = new FakeHost();
  const requests: HostAiCleanUpRequest[] = [];
  host.aiCleanUp = async (request) => {
    requests.push(request);
    return answer(request);
  };
  return { host, requests };
}

describe("AI clean up", () => {
  it("sends flattened texts with the chosen goals and passes on the cleaned blocks; unchanged lines keep their markup", async () => {
    const { host, requests } = cleaningHost(({ blocks }) => ({
      blocks: blocks.map((b, i) => (i === 2 ? { ...b, text: "Three!" } : b)),
      failed: 1,
      cleaned: 2,
    }));
    const source = subtitlesOf(three(), { language: "" });
    const { outputs, record } = await runStep(aiCleanupAction, {
      host,
      inputs: { subtitles: source },
      config: { fix: false, flow: true, tighten: true, contextHint: " " },
    });
    expect(requests).toEqual([
      {
        blocks: [expect.objectContaining({ text: "One" }), expect.objectContaining({ text: "Two" }), expect.objectContaining({ text: "Three" })],
        language: "und",
        goals: ["flow", "tighten"],
        contextHint: null,
      },
    ]);
    const cleaned = subtitlesOut(outputs).blocks;
    expect(cleaned.map((b) => b.text)).toEqual(["<i>One</i>", "{\\an8}Two", "Three!"]);
    expect(source.blocks[2].text).toBe("Three");
    expect(record.progress[0]).toEqual({ fraction: 0, message: "Preparing…" });
    expect(record.logs).toEqual([{ message: "1 subtitle could not be cleaned and keep their original text.", level: "warn" }]);
  });

  it("stops the run and fails with the stop sentence when the service stopped", async () => {
    const { host } = cleaningHost(({ blocks }) => ({ blocks: [...blocks], failed: 0, cleaned: 2, stopped: "The key was refused." }));
    const { context, record } = stepContext(aiCleanupAction, { host, inputs: { subtitles: subtitlesOf(three()) } });
    await expect(aiCleanupAction.execute!(context)).rejects.toThrow("The key was refused. 2 subtitles were cleaned before it stopped.");
    expect(record.stops).toEqual(["The key was refused."]);
  });

  it("fails on subtitles without blocks, and its check asks for a goal", async () => {
    const { host, requests } = cleaningHost(() => ({ blocks: [], failed: 0, cleaned: 0 }));
    await expect(runStep(aiCleanupAction, { host, inputs: { subtitles: subtitlesOf([]) } })).rejects.toThrow("There are no subtitles to clean up.");
    expect(requests).toEqual([]);
    expect(aiCleanupAction.validate({ fix: false, flow: false, tighten: false, contextHint: "" }).map((issue) => issue.message)).toEqual([
      "Choose at least one thing for the clean up to do.",
    ]);
  });
});
