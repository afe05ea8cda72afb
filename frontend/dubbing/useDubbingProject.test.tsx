import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MockBridge } from "../shell/bridge/mockBridge";
import { dubProject, line, sample, speaker } from "./dubbingTestKit";
import type { GenerationContext } from "./generation";
import type { DubbingProject } from "./project";
import { gate } from "./run/fakeDubbingHost";
import { setLineTranslation } from "./lineEdits";

const store = vi.hoisted(() => ({ load: vi.fn(), save: vi.fn() }));
vi.mock("./projectStore", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./projectStore")>()),
  loadDubbingProject: store.load,
  saveDubbingProject: store.save,
}));
const contexts = vi.hoisted(() => ({ make: vi.fn() }));
vi.mock("./generation", async (importOriginal) => ({ ...(await importOriginal<typeof import("./generation")>()), generationContext: contexts.make }));

const { useDubbingProject } = await import("./useDubbingProject");

let bridge: MockBridge;
beforeEach(() => {
  bridge = new MockBridge().install();
  store.load.mockReset();
  store.save.mockReset().mockResolvedValue(undefined);
  contexts.make.mockReset();
});
afterEach(() => bridge.uninstall());

const TTS = { engine: "chatterbox", engineVersion: "1", settings: {} };
const NONE = new Set<string>();
const host = { fileInfo: async () => null };
const project = (id: string, fields: Partial<DubbingProject> = {}) =>
  dubProject({ id, segments: [line("a", 0, 1, { speakerId: "s1" })], speakers: [speaker("s1", { referenceId: "r1" })], references: [sample("r1", "s1", "auto")], ...fields });
const context = (): GenerationContext => ({ tts: TTS, referenceFiles: new Map(), memo: new WeakMap() }) as unknown as GenerationContext;

describe("the project hook", () => {
  test("a load that answers after the project id changed is dropped", async () => {
    const first = gate<DubbingProject | null>();
    store.load.mockImplementation((id: string) => (id === "dub-a" ? first.promise : Promise.resolve(project("dub-b"))));
    const { result, rerender } = renderHook(({ id }) => useDubbingProject(id, null, host, NONE), { initialProps: { id: "dub-a" } });
    rerender({ id: "dub-b" });
    await waitFor(() => expect(result.current.project?.id).toBe("dub-b"));
    await act(async () => first.open(project("dub-a")));
    expect(result.current.project?.id).toBe("dub-b");
  });

  test("a failed save shows its message and keeps the edit; the next edit clears it before saving", async () => {
    store.load.mockResolvedValue(project("dub-a"));
    store.save.mockRejectedValueOnce(new Error("The disk is full."));
    const { result } = renderHook(() => useDubbingProject("dub-a", null, host, NONE));
    await waitFor(() => expect(result.current.project).not.toBeNull());
    await act(() => result.current.updateProject((p) => setLineTranslation(p, "a", "Eins", 5)));
    expect(result.current.saveError).toBe("The disk is full.");
    expect(result.current.project?.segments[0].translatedText).toBe("Eins");
    await act(() => result.current.updateProject((p) => setLineTranslation(p, "a", "Zwei", 6)));
    expect(result.current.saveError).toBeNull();
    expect(store.save).toHaveBeenLastCalledWith(expect.objectContaining({ updatedAt: 6 }));
  });

  test("line states wait for the context of the current samples; one built for older samples is dropped", async () => {
    store.load.mockResolvedValue(project("dub-a"));
    const older = gate<GenerationContext>();
    contexts.make.mockImplementationOnce(() => older.promise).mockImplementation(async () => context());
    const { result } = renderHook(() => useDubbingProject("dub-a", TTS, host, NONE));
    await waitFor(() => expect(result.current.project).not.toBeNull());
    expect(result.current.states).toBeNull();
    await act(() =>
      result.current.updateProject((p) => ({ ...p, references: [sample("r1", "s1", "auto", [0, 1], { filePath: "/p/new.wav" })], updatedAt: 7 })),
    );
    await waitFor(() => expect(result.current.states).not.toBeNull());
    const states = result.current.states;
    await act(async () => older.open(context()));
    expect(result.current.states).toBe(states);
  });
});
