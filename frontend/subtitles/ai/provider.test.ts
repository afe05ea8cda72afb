import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MockBridge } from "../../shell/bridge/mockBridge";
import { HOST } from "../../shell/bridge/pageServices";
import { resetPersistentStore } from "../../shell/settingsStore";
import {
  chooseAiProvider,
  clearDeepSeekKey,
  DEEPSEEK_KEY_NAME,
  getDeepSeekKey,
  maskSecret,
  migrateDeepSeekKey,
  resetKeyMigration,
  saveDeepSeekKey,
} from "./provider";

const DIR = "/home/tester/.local/share/nl.ferrow.QuilloraApp";
const FILE = `${DIR}/app-settings.json`;
const LOCAL_KEY = "sk-local-1111111111111111";
const FILE_KEY = "sk-file-22222222222222222";

let bridge: MockBridge;
let logged: unknown[][];

beforeEach(() => {
  resetPersistentStore();
  resetKeyMigration();
  bridge = new MockBridge().install();
  logged = [];
  for (const level of ["error", "warn", "log", "info"] as const) vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void logged.push(args));
});
afterEach(() => bridge.uninstall());

function writeSettingsFile(settings: Record<string, unknown>): void {
  bridge.fs.mkdir(DIR, true);
  bridge.fs.writeText(FILE, JSON.stringify(settings, null, 2));
}

function fileSettings(): Record<string, unknown> | null {
  return bridge.fs.exists(FILE) ? (JSON.parse(bridge.fs.readText(FILE)) as Record<string, unknown>) : null;
}

describe("migrateDeepSeekKey", () => {
  type Case = {
    name: string;
    local: string | null;
    file: Record<string, unknown> | null;
    storeFails?: boolean;
    stored: string | undefined;
    localAfter: string | null;
    fileAfter: Record<string, unknown> | null;
  };
  const cases: Case[] = [
    { name: "only in local storage", local: LOCAL_KEY, file: null, stored: LOCAL_KEY, localAfter: null, fileAfter: null },
    {
      name: "only in the file",
      local: null,
      file: { [DEEPSEEK_KEY_NAME]: FILE_KEY, other: "kept" },
      stored: FILE_KEY,
      localAfter: null,
      fileAfter: { other: "kept" },
    },
    { name: "in both: the file's wins", local: LOCAL_KEY, file: { [DEEPSEEK_KEY_NAME]: FILE_KEY }, stored: FILE_KEY, localAfter: null, fileAfter: {} },
    { name: "in neither", local: null, file: { other: "kept" }, stored: undefined, localAfter: null, fileAfter: { other: "kept" } },
    { name: "blank values count as none", local: "   ", file: { [DEEPSEEK_KEY_NAME]: "" }, stored: undefined, localAfter: "   ", fileAfter: { [DEEPSEEK_KEY_NAME]: "" } },
    {
      name: "a failing credential store keeps both copies",
      local: LOCAL_KEY,
      file: { [DEEPSEEK_KEY_NAME]: FILE_KEY },
      storeFails: true,
      stored: undefined,
      localAfter: LOCAL_KEY,
      fileAfter: { [DEEPSEEK_KEY_NAME]: FILE_KEY },
    },
  ];

  test.each(cases)("$name", async ({ local, file, storeFails, stored, localAfter, fileAfter }) => {
    if (local !== null) window.localStorage.setItem(DEEPSEEK_KEY_NAME, local);
    if (file !== null) writeSettingsFile(file);
    if (storeFails) bridge.fail(HOST.credentialSet, "The secret service is not available.");
    await migrateDeepSeekKey();
    expect(bridge.credentialStore.get(DEEPSEEK_KEY_NAME)).toBe(stored);
    expect(window.localStorage.getItem(DEEPSEEK_KEY_NAME)).toBe(localAfter);
    expect(fileSettings()).toEqual(fileAfter);
    // Neither key ever reaches a log line.
    const text = logged.map((args) => args.map(String).join(" ")).join("\n");
    expect(text).not.toContain(LOCAL_KEY);
    expect(text).not.toContain(FILE_KEY);
  });

  test("a store that answers without keeping the key counts as failing", async () => {
    window.localStorage.setItem(DEEPSEEK_KEY_NAME, LOCAL_KEY);
    bridge.answer(HOST.credentialSet, null);
    await migrateDeepSeekKey();
    expect(window.localStorage.getItem(DEEPSEEK_KEY_NAME)).toBe(LOCAL_KEY);
  });

  test("after the move the key works at once, and a later start-up finds nothing to move", async () => {
    writeSettingsFile({ [DEEPSEEK_KEY_NAME]: FILE_KEY });
    void migrateDeepSeekKey();
    // A reader during the move waits for it.
    expect(await getDeepSeekKey()).toBe(FILE_KEY);
    resetPersistentStore();
    resetKeyMigration();
    const sets = bridge.callsOf(HOST.credentialSet).length;
    await migrateDeepSeekKey();
    expect(bridge.callsOf(HOST.credentialSet)).toHaveLength(sets);
  });

  test("runs once per page", async () => {
    window.localStorage.setItem(DEEPSEEK_KEY_NAME, LOCAL_KEY);
    await Promise.all([migrateDeepSeekKey(), migrateDeepSeekKey()]);
    expect(bridge.callsOf(HOST.credentialSet)).toHaveLength(1);
  });
});

describe("the key", () => {
  test.each([
    { stored: ` ${LOCAL_KEY}\n`, read: LOCAL_KEY },
    { stored: "   ", read: null },
    { stored: "", read: null },
    { stored: undefined, read: null },
  ])("stored $stored reads as $read", async ({ stored, read }) => {
    if (stored !== undefined) bridge.credentialStore.set(DEEPSEEK_KEY_NAME, stored);
    expect(await getDeepSeekKey()).toBe(read);
    expect(await chooseAiProvider()).toEqual(read === null ? null : { kind: "key", apiKey: read });
  });

  test("save and clear go to the credential store only", async () => {
    await saveDeepSeekKey(` ${FILE_KEY} `);
    expect(bridge.credentialStore.get(DEEPSEEK_KEY_NAME)).toBe(FILE_KEY);
    expect(window.localStorage.length).toBe(0);
    expect(bridge.fs.filePaths()).toEqual([]);
    await clearDeepSeekKey();
    expect(bridge.credentialStore.has(DEEPSEEK_KEY_NAME)).toBe(false);
  });

  test("maskSecret hides every occurrence", () => {
    expect(maskSecret(`bad key ${FILE_KEY}; again ${FILE_KEY}`, FILE_KEY)).toBe("bad key ***; again ***");
    expect(maskSecret("nothing here", "")).toBe("nothing here");
  });
});
