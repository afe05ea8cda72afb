import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MockBridge } from "./bridge/mockBridge";
import {
  initPersistentStore,
  readPersistentSettings,
  readSetting,
  removePersistentSetting,
  resetPersistentStore,
  writeSetting,
} from "./settingsStore";

describe("local storage settings", () => {
  test.each([
    { name: "a stored value", stored: "large", expected: "large" },
    { name: "a missing key", stored: null, expected: "fallback" },
    { name: "an empty value", stored: "", expected: "fallback" },
    { name: "a value of spaces", stored: " ", expected: " " },
  ])("readSetting answers $expected for $name", ({ stored, expected }) => {
    if (stored !== null) window.localStorage.setItem("k", stored);
    expect(readSetting("k", "fallback")).toBe(expected);
  });

  test("writeSetting stores the string", () => {
    writeSetting("darkMode", "true");
    expect(window.localStorage.getItem("darkMode")).toBe("true");
    expect(readSetting("darkMode", "false")).toBe("true");
  });

  test("with storage unavailable, reads answer their fallback and writes are dropped silently", () => {
    const broken = () => {
      throw new DOMException("The operation is insecure.", "SecurityError");
    };
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(broken);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(broken);
    expect(readSetting("transcriptionModel", "base")).toBe("base");
    expect(() => writeSetting("transcriptionModel", "large")).not.toThrow();
  });
});

describe("app-settings.json", () => {
  const DIR = "/home/tester/.local/share/nl.ferrow.QuilloraApp";
  const FILE = `${DIR}/app-settings.json`;
  let host: MockBridge;
  let errors: ReturnType<typeof vi.spyOn>;

  beforeEach(() => {
    resetPersistentStore();
    host = new MockBridge().install();
    errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
  });
  afterEach(() => host.uninstall());

  test("without a file start-up loads nothing and creates no file; a removal then creates folder and file", async () => {
    await initPersistentStore();
    expect(await readPersistentSettings()).toEqual({});
    expect(host.fs.filePaths()).toEqual([]);
    expect(host.fs.isDir(DIR)).toBe(false);

    await removePersistentSetting("ai_provider_deepseek_api_key");

    expect(host.fs.text(FILE)).toBe("{}");
    expect(errors).not.toHaveBeenCalled();
  });

  test("removing a key leaves the others, indented by two spaces, written through a temporary file", async () => {
    host.fs.seed(FILE, JSON.stringify({ a: "1", b: "2" }));
    window.localStorage.setItem("a", "local copy");
    await initPersistentStore();
    expect(await readPersistentSettings()).toEqual({ a: "1", b: "2" });

    await removePersistentSetting("a");

    expect(host.fs.text(FILE)).toBe('{\n  "b": "2"\n}');
    expect(window.localStorage.getItem("a")).toBeNull();
    expect(await readPersistentSettings()).toEqual({ b: "2" });
    expect(host.fs.journal).toContain(`rename ${FILE}.tmp -> ${FILE}`);
  });

  test.each([
    { name: "not JSON", contents: "{ broken" },
    { name: "a JSON array", contents: '["a"]' },
    { name: "JSON null", contents: "null" },
  ])("a file holding $name reads as empty and is replaced by the next removal", async ({ contents }) => {
    host.fs.seed(FILE, contents);
    await initPersistentStore();
    expect(await readPersistentSettings()).toEqual({});
    await removePersistentSetting("x");
    expect(host.fs.text(FILE)).toBe("{}");
  });

  test("the file is read once per page", async () => {
    host.fs.seed(FILE, JSON.stringify({ a: "1" }));
    await initPersistentStore();
    host.fs.seed(FILE, JSON.stringify({ changed: "later" }));
    expect(await readPersistentSettings()).toEqual({ a: "1" });
    expect(host.callsOf("host:fs.readText")).toHaveLength(1);
  });

  test("a removal before start-up loaded the file loads it first and keeps the other keys", async () => {
    host.fs.seed(FILE, JSON.stringify({ a: "1", b: "2" }));
    await removePersistentSetting("b");
    expect(JSON.parse(host.fs.text(FILE) ?? "")).toEqual({ a: "1" });
  });

  test("a failed write is logged, not thrown, and memory keeps the removal", async () => {
    host.fs.seed(FILE, JSON.stringify({ a: "1", b: "2" }));
    host.fs.failOn("writeText", `${FILE}.tmp`, "No space left on device (os error 28)");
    await initPersistentStore();
    await expect(removePersistentSetting("a")).resolves.toBeUndefined();
    expect(errors).toHaveBeenCalledWith("[persistentStore] Failed to write app-settings.json:", expect.anything());
    expect(await readPersistentSettings()).toEqual({ b: "2" });
    expect(JSON.parse(host.fs.text(FILE) ?? "")).toEqual({ a: "1", b: "2" });
  });

  test("a start-up that cannot read the file is logged and settles", async () => {
    host.fail("host:path.appData", "Could not resolve the application-data folder.");
    await expect(initPersistentStore()).resolves.toBeUndefined();
    expect(errors).toHaveBeenCalledWith("[persistentStore] init failed:", expect.anything());
    expect(await readPersistentSettings()).toEqual({});
  });

  test("regression: a file that exists but cannot be read is not overwritten by a removal", async () => {
    host.fs.seed(FILE, JSON.stringify({ ai_provider_deepseek_api_key: "sk-not-yet-moved", b: "2" }));
    host.fs.failOn("readText", FILE, "Permission denied (os error 13)");
    await initPersistentStore();
    await removePersistentSetting("b");
    expect(JSON.parse(host.fs.text(FILE) ?? "")).toEqual({ ai_provider_deepseek_api_key: "sk-not-yet-moved", b: "2" });
  });
});
