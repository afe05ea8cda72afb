import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { MockBridge, settle } from "../bridge/mockBridge";
import { HOST } from "../bridge/pageServices";
import { installFeatures, resetFeatures } from "../featureRegistry";
import { ActivityLog, type ActivityEvent } from "./activityLog";
import { DashboardScreen } from "./DashboardScreen";

const FILE = "/home/tester/.local/share/nl.ferrow.QuilloraApp/activity_log.json";
let host: MockBridge;
let log: ActivityLog;

function seed(events: ActivityEvent[]): void {
  host.fs.seed(FILE, JSON.stringify({ version: 1, events }));
}

async function open() {
  render(
    <MemoryRouter>
      <DashboardScreen log={log} />
    </MemoryRouter>,
  );
  await act(async () => settle());
}

const figure = (title: string) => within(screen.getByText(title).closest("[data-testid=figure-card]") as HTMLElement);
const footer = () => screen.getByTestId("footer-status").textContent;

beforeEach(() => {
  host = new MockBridge().install();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  log = new ActivityLog();
  installFeatures([{ name: "catalogue", services: { modelLabel: (model) => (model === "large-v3" ? "Large (v3)" : model) } }]);
});
afterEach(() => {
  host.uninstall();
  resetFeatures();
});

describe("the Dashboard", () => {
  test("a seeded history fills the cards, lists and footer", async () => {
    const now = host.clock.now();
    seed([
      { kind: "transcribe", cues: 120, seconds: 5400, language: "nl", model: "large-v3", at: now - 3 * 86_400_000 },
      { kind: "transcribe", cues: 30, seconds: 600, language: "und", model: "base", at: now - 3 * 86_400_000 },
      { kind: "translate", cues: 80, language: "nl", target: "en", at: now - 86_400_000 },
      { kind: "extract", cues: 50, seconds: 30, at: now - 2 * 86_400_000 },
      { kind: "embed", cues: 0, at: now - 1000 },
    ]);
    await open();
    expect(figure("Subtitles created").getByText("200")).toBeTruthy();
    expect(figure("Subtitles translated").getByText("80")).toBeTruthy();
    expect(figure("Speech transcribed").getByText("1 h 40 min")).toBeTruthy();
    expect(figure("Active days").getByText("3")).toBeTruthy();
    expect(figure("Active days").getByText("5 jobs")).toBeTruthy();
    expect(within(screen.getByRole("region", { name: "Languages spoken" })).getByText("Dutch")).toBeTruthy();
    expect(within(screen.getByRole("region", { name: "Languages spoken" })).queryByText("Unknown")).toBeNull();
    expect(within(screen.getByRole("region", { name: "Models and engines" })).getByText("Large (v3)")).toBeTruthy();
    expect(within(screen.getByRole("region", { name: "What you ran" })).getByText("Embedded")).toBeTruthy();
    expect(screen.getByTestId("chart-summary").textContent).toBe("280 subtitles in the last 30 days");
    expect(screen.getByRole("img", { name: "Daily subtitles over the last 30 days" }).children).toHaveLength(30);
    expect(footer()).toBe("5 jobs recorded on this computer");
    expect(screen.queryByText(/Nothing yet\./)).toBeNull();

    fireEvent.change(screen.getByLabelText("What to chart"), { target: { value: "jobs" } });
    fireEvent.change(screen.getByLabelText("Time range"), { target: { value: "14" } });
    expect(screen.getByTestId("chart-summary").textContent).toBe("5 jobs in the last 14 days");
    expect(screen.getByRole("img", { name: "Daily jobs over the last 14 days" }).children).toHaveLength(14);
  });

  test("until the log is read the cards show – and the footer says so; an empty log then shows the notice", async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    host.answer(HOST.fsExists, async () => {
      await gate;
      return false;
    });
    await open();
    expect(figure("Subtitles created").getByText("–")).toBeTruthy();
    expect(footer()).toBe("Reading activity…");
    expect(screen.queryByText(/Nothing yet\./)).toBeNull();
    await act(async () => {
      release();
      await settle();
    });
    expect(figure("Subtitles created").getByText("0")).toBeTruthy();
    expect(screen.getByText(/Nothing yet\./)).toBeTruthy();
    expect(screen.getByTestId("chart-summary").textContent).toBe("Nothing in the last 30 days");
    expect(screen.queryByRole("button", { name: "Clear history" })).toBeNull();
    expect(footer()).toBe("0 jobs recorded on this computer");
  });

  test.each([
    { answer: false, kept: 1 },
    { answer: true, kept: 0 },
  ])("Clear history asks first; answering $answer keeps $kept events", async ({ answer, kept }) => {
    seed([{ kind: "convert", cues: 3, at: host.clock.now() - 1000 }]);
    host.scriptDialog("ask", answer);
    await open();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Clear history" }));
      await settle();
    });
    expect(host.dialogsShown.find((d) => d.kind === "ask")?.args).toMatchObject({
      title: "Clear activity history",
      text: "This clears the numbers shown on the Dashboard. Your subtitle files are not touched.",
      okLabel: "Clear",
      cancelLabel: "Cancel",
    });
    await log.flush();
    expect(log.getEvents()).toHaveLength(kept);
    expect(JSON.parse(host.fs.readText(FILE)).events).toHaveLength(kept);
  });

  test("one second after local midnight the chart moves on, so Today is the new day", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      seed([{ kind: "convert", cues: 5, at: host.clock.now() }]);
      await open();
      const columns = () => [...screen.getByRole("img", { name: "Daily subtitles over the last 30 days" }).children].map((c) => c.getAttribute("data-filled"));
      expect(columns().slice(-2)).toEqual(["0", "10"]);
      const wait = new Date(host.clock.now()).setHours(24, 0, 1, 0) - host.clock.now();
      await act(async () => {
        await host.clock.advance(wait - 2000);
        vi.advanceTimersByTime(wait - 2000);
      });
      expect(columns().slice(-2)).toEqual(["0", "10"]);
      await act(async () => {
        await host.clock.advance(2000);
        vi.advanceTimersByTime(2000);
      });
      expect(columns().slice(-2)).toEqual(["10", "0"]);
    } finally {
      vi.useRealTimers();
    }
  });
});
