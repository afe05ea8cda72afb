import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { MockBridge, settle } from "./bridge/mockBridge";
import { createSerialQueue, writeJsonAtomic, writeTextAtomic } from "./atomicWrite";

const DIR = "/home/tester/.local/share/nl.ferrow.QuilloraApp/workflows";
const FILE = `${DIR}/wf-1.json`;

let host: MockBridge;
beforeEach(() => {
  host = new MockBridge().install();
  host.fs.seed(FILE, "old contents");
});
afterEach(() => host.uninstall());

describe("writeTextAtomic / writeJsonAtomic", () => {
  test("writes the temporary file, then renames it over the target", async () => {
    await writeTextAtomic(FILE, "new contents");
    expect(host.fs.text(FILE)).toBe("new contents");
    expect(host.fs.text(`${FILE}.tmp`)).toBeUndefined();
    expect(host.fs.journal).toEqual([`writeText ${FILE}.tmp`, `rename ${FILE}.tmp -> ${FILE}`]);
  });

  test("JSON is written with two-space indentation", async () => {
    await writeJsonAtomic(FILE, { id: "wf-1", steps: [1, 2] });
    expect(host.fs.text(FILE)).toBe('{\n  "id": "wf-1",\n  "steps": [\n    1,\n    2\n  ]\n}');
  });

  test.each([
    { step: "writeText" as const, path: `${FILE}.tmp`, message: "No space left on device (os error 28)" },
    { step: "rename" as const, path: FILE, message: "Permission denied (os error 13)" },
  ])("a failed $step rejects with the file system's error, leaves the old file and no .tmp", async ({ step, path, message }) => {
    host.fs.failOn(step, path, message);
    await expect(writeTextAtomic(FILE, "new contents")).rejects.toThrow(message);
    expect(host.fs.text(FILE)).toBe("old contents");
    expect(host.fs.filePaths()).toEqual([FILE]);
  });

  test("a write that stops half-way leaves the old file and no .tmp", async () => {
    host.answer("host:fs.writeText", (args: Record<string, unknown>) => {
      host.fs.writeText(String(args.path), String(args.contents).slice(0, 3));
      throw "No space left on device (os error 28)";
    });
    await expect(writeTextAtomic(FILE, "new contents")).rejects.toThrow("No space left on device");
    expect(host.fs.text(FILE)).toBe("old contents");
    expect(host.fs.filePaths()).toEqual([FILE]);
  });

  test("a .tmp that cannot be removed does not hide the write's own failure", async () => {
    host.fs.failOn("rename", FILE, "Permission denied (os error 13)");
    host.fs.failOn("remove", `${FILE}.tmp`, "Device or resource busy (os error 16)");
    await expect(writeTextAtomic(FILE, "new contents")).rejects.toThrow("Permission denied (os error 13)");
    expect(host.fs.text(FILE)).toBe("old contents");
  });

  test("a value that cannot become JSON rejects and writes nothing", async () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await expect(writeJsonAtomic(FILE, cyclic)).rejects.toThrow();
    expect(host.fs.journal).toEqual([]);
  });

  test("writes to one file run one at a time, in the order asked", async () => {
    const writes = [writeTextAtomic(FILE, "one"), writeTextAtomic(FILE, "two"), writeTextAtomic(FILE, "three")];
    await Promise.all(writes);
    expect(host.fs.text(FILE)).toBe("three");
    expect(host.fs.journal).toEqual(
      ["one", "two", "three"].flatMap(() => [`writeText ${FILE}.tmp`, `rename ${FILE}.tmp -> ${FILE}`]),
    );
  });

  test("a failed write does not hold up the next one", async () => {
    host.fs.failOn("writeText", `${FILE}.tmp`, "Input/output error (os error 5)");
    const first = writeTextAtomic(FILE, "lost");
    const second = writeTextAtomic(FILE, "kept");
    await expect(first).rejects.toThrow("Input/output error");
    await expect(second).resolves.toBeUndefined();
    expect(host.fs.text(FILE)).toBe("kept");
  });

  test("writes to different files do not wait for each other", async () => {
    const other = `${DIR}/wf-2.json`;
    let release: () => void = () => undefined;
    const gate = new Promise<void>((r) => (release = r));
    host.answer("host:fs.writeText", async (args: Record<string, unknown>) => {
      if (args.path === `${FILE}.tmp`) await gate;
      host.fs.writeText(String(args.path), String(args.contents));
      return null;
    });
    const slow = writeTextAtomic(FILE, "slow");
    await writeTextAtomic(other, "fast");
    await settle();
    expect(host.fs.text(other)).toBe("fast");
    expect(host.fs.text(FILE)).toBe("old contents");
    release();
    await slow;
    expect(host.fs.text(FILE)).toBe("slow");
  });
});

describe("createSerialQueue", () => {
  test("runs tasks one after another in order; a rejected task does not stop the next", async () => {
    const run = createSerialQueue();
    const log: string[] = [];
    const gates = [0, 1, 2].map(() => {
      let open: () => void = () => undefined;
      const gate = new Promise<void>((resolve) => (open = resolve));
      return { gate, open };
    });
    const task = (name: string, gate: Promise<void>, fail = false) => async () => {
      log.push(`start ${name}`);
      await gate;
      log.push(`end ${name}`);
      if (fail) throw new Error(`${name} failed`);
      return name;
    };
    const first = run(task("a", gates[0].gate));
    const second = run(task("b", gates[1].gate, true));
    const third = run(task("c", gates[2].gate));
    await settle();
    expect(log).toEqual(["start a"]);
    gates[2].open();
    gates[1].open();
    await settle();
    expect(log).toEqual(["start a"]);
    gates[0].open();
    await expect(first).resolves.toBe("a");
    await expect(second).rejects.toThrow("b failed");
    await expect(third).resolves.toBe("c");
    expect(log).toEqual(["start a", "end a", "start b", "end b", "start c", "end c"]);
  });

  test("a task that throws before returning a promise is that task's failure only", async () => {
    const run = createSerialQueue();
    const broken = run((() => {
      throw new Error("at once");
    }) as () => Promise<void>);
    await expect(broken).rejects.toThrow("at once");
    await expect(run(async () => 7)).resolves.toBe(7);
  });
});
