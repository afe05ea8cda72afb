import { describe, expect, test, vi } from "vitest";
import { act, render, screen } from "@testing-library/react";
import { TaskRegistry, useTasks } from "./taskRegistry";

type Op = ["begin", string, string] | ["end", string];

const apply = (registry: TaskRegistry, ops: Op[]) => {
  for (const op of ops) {
    if (op[0] === "begin") registry.begin(op[1], op[2]);
    else registry.end(op[1]);
  }
};

const labels = (registry: TaskRegistry) => [...registry.getTasks()].map(([key, entry]) => `${key}=${entry.label}`);

describe("reference counts", () => {
  test.each<{ name: string; ops: Op[]; entries: string[]; notifications: number }>([
    {
      name: "two begins and one end keep the entry with the latest label",
      ops: [["begin", "k", "A"], ["begin", "k", "B"], ["end", "k"]],
      entries: ["k=B"],
      notifications: 2,
    },
    {
      name: "the matching second end removes the entry",
      ops: [["begin", "k", "A"], ["begin", "k", "B"], ["end", "k"], ["end", "k"]],
      entries: [],
      notifications: 3,
    },
    {
      name: "an end too many is ignored",
      ops: [["begin", "k", "A"], ["begin", "k", "B"], ["end", "k"], ["end", "k"], ["end", "k"]],
      entries: [],
      notifications: 3,
    },
    { name: "an end that was never begun is ignored", ops: [["end", "k"]], entries: [], notifications: 0 },
    {
      name: "a key begun again after it ended starts a fresh count",
      ops: [["begin", "k", "A"], ["end", "k"], ["begin", "k", "C"]],
      entries: ["k=C"],
      notifications: 3,
    },
    {
      name: "entries keep the order their keys were first registered",
      ops: [["begin", "b", "B"], ["begin", "a", "A"], ["begin", "b", "B2"], ["begin", "c", "C"]],
      entries: ["b=B2", "a=A", "c=C"],
      notifications: 4,
    },
    {
      name: "keys count separately",
      ops: [["begin", "a", "A"], ["begin", "b", "B"], ["end", "a"]],
      entries: ["b=B"],
      notifications: 3,
    },
  ])("$name", ({ ops, entries, notifications }) => {
    const registry = new TaskRegistry();
    const listener = vi.fn();
    registry.subscribe(listener);
    apply(registry, ops);
    expect(labels(registry)).toEqual(entries);
    expect(listener).toHaveBeenCalledTimes(notifications);
  });

  test("the latest registration's cancel action replaces the earlier one", async () => {
    const registry = new TaskRegistry();
    const first = vi.fn();
    const second = vi.fn(() => false);
    registry.begin("k", "A", first);
    registry.begin("k", "B", second);
    expect(registry.getTasks().get("k")?.onCancel?.()).toBe(false);
    expect(first).not.toHaveBeenCalled();
    registry.begin("k", "C");
    expect(registry.getTasks().get("k")?.onCancel).toBeUndefined();
  });

  test("an unsubscribed listener hears nothing more", () => {
    const registry = new TaskRegistry();
    const listener = vi.fn();
    const unsubscribe = registry.subscribe(listener);
    registry.begin("k", "A");
    unsubscribe();
    registry.end("k");
    expect(listener).toHaveBeenCalledTimes(1);
  });
});

describe("snapshot identity", () => {
  test("getTasks is a new map after each notifying change and the same between changes", () => {
    const registry = new TaskRegistry();
    const seen = [registry.getTasks()];
    registry.begin("k", "A");
    seen.push(registry.getTasks());
    registry.begin("k", "B");
    seen.push(registry.getTasks());
    registry.end("k"); // count 2 -> 1: no change to see
    expect(registry.getTasks()).toBe(seen[2]);
    registry.end("k");
    seen.push(registry.getTasks());
    registry.end("k"); // ignored
    expect(registry.getTasks()).toBe(seen[3]);
    expect(new Set(seen).size).toBe(4);
    // Earlier maps are left as they were.
    expect(seen[1].get("k")?.label).toBe("A");
    expect(seen[0].size).toBe(0);
  });

  test("useTasks re-renders with the registry", () => {
    const registry = new TaskRegistry();
    function List() {
      const tasks = useTasks(registry);
      return <p>{[...tasks.values()].map((t) => t.label).join(", ") || "idle"}</p>;
    }
    render(<List />);
    expect(screen.getByText("idle")).toBeTruthy();
    act(() => registry.begin("transcribe:/v/a.mp4", "Transcribing a.mp4"));
    expect(screen.getByText("Transcribing a.mp4")).toBeTruthy();
    act(() => registry.end("transcribe:/v/a.mp4"));
    expect(screen.getByText("idle")).toBeTruthy();
  });
});

describe("run", () => {
  test("a successful run answers the work's result and is registered only while it works", async () => {
    const registry = new TaskRegistry();
    let finish: (value: string) => void = () => undefined;
    const running = registry.run("convert:/s/a.ass", "Converting a.ass", () => new Promise<string>((r) => (finish = r)));
    expect(labels(registry)).toEqual(["convert:/s/a.ass=Converting a.ass"]);
    finish("a.srt");
    await expect(running).resolves.toBe("a.srt");
    expect(registry.getTasks().size).toBe(0);
  });

  test.each([
    { name: "an Error", failure: new Error("Extraction failed") },
    { name: "a plain sentence", failure: "FFmpeg is not installed." },
  ])("a run whose work fails with $name removes its registration and rethrows the same failure", async ({ failure }) => {
    const registry = new TaskRegistry();
    registry.begin("k", "outer");
    const run = registry.run("k", "inner", Promise.reject(failure));
    await expect(run).rejects.toBe(failure);
    expect(labels(registry)).toEqual(["k=inner"]);
    registry.end("k");
    expect(registry.getTasks().size).toBe(0);
  });

  test("a work function that throws at once still ends its registration", async () => {
    const registry = new TaskRegistry();
    const failure = new Error("bad path");
    await expect(
      registry.run("k", "L", () => {
        throw failure;
      }),
    ).rejects.toBe(failure);
    expect(registry.getTasks().size).toBe(0);
  });

  test("keysWithPrefix finds a file's running extractions", () => {
    const registry = new TaskRegistry();
    registry.begin("extract:/v/a.mkv:2", "Extracting subtitles from a.mkv");
    registry.begin("extract:/v/a.mkv.bak:1", "Extracting subtitles from a.mkv.bak");
    registry.begin("extract:/v/a.mkv:3", "Extracting subtitles from a.mkv");
    expect(registry.keysWithPrefix("extract:/v/a.mkv:")).toEqual(["extract:/v/a.mkv:2", "extract:/v/a.mkv:3"]);
  });
});
