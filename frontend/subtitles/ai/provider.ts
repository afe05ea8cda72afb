// The user's DeepSeek key and the AI provider choice. The key lives in the system's credential
// store only; older versions kept it in local storage or in "app-settings.json", from where
// `migrateDeepSeekKey` moves it once at start-up. The key never reaches a log line or an error
// text: where a service's message might echo it, `maskSecret` hides it.
import { credentials } from "../../shell/bridge/pageServices";
import { readPersistentSettings, removePersistentSetting } from "../../shell/settingsStore";

export const DEEPSEEK_KEY_NAME = "ai_provider_deepseek_api_key";

/** What an AI call is authorised with. */
export interface AiProvider {
  kind: "key";
  apiKey: string;
}

const MASK = "***";

/** The text with every occurrence of the secret replaced by a mask. */
export function maskSecret(text: string, secret: string | null | undefined): string {
  const hidden = secret?.trim() ?? "";
  if (hidden === "") return text;
  return text.split(hidden).join(MASK);
}

let migration: Promise<void> | null = null;

function usableKey(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const key = value.trim();
  return key === "" ? null : key;
}

function readLocalKey(): string | null {
  try {
    return usableKey(window.localStorage.getItem(DEEPSEEK_KEY_NAME));
  } catch {
    return null;
  }
}

function removeLocalKey(): void {
  try {
    window.localStorage.removeItem(DEEPSEEK_KEY_NAME);
  } catch {
    // Storage unavailable: nothing can be removed there.
  }
}

async function moveOldKey(): Promise<void> {
  const localKey = readLocalKey();
  const fileKey = usableKey((await readPersistentSettings())[DEEPSEEK_KEY_NAME]);
  const key = fileKey ?? localKey;
  if (key === null) return;
  try {
    await credentials.set(DEEPSEEK_KEY_NAME, key);
    // The old copies go only once the store answers with the key it was given.
    if ((await credentials.get(DEEPSEEK_KEY_NAME))?.trim() !== key) throw new Error("the credential store did not keep the key");
  } catch (error) {
    console.error("[aiProvider] Could not move the DeepSeek key to the credential store; it stays where it is until the next start:", maskSecret(String(error), key));
    return;
  }
  if (fileKey !== null) await removePersistentSetting(DEEPSEEK_KEY_NAME);
  else removeLocalKey();
}

/**
 * Moves a key left in local storage or "app-settings.json" into the credential store (the
 * file's when both hold one) and removes it from both, once per page. The old copies stay
 * when the store could not take the key.
 */
export function migrateDeepSeekKey(): Promise<void> {
  migration ??= moveOldKey().catch((error: unknown) => {
    console.error("[aiProvider] Moving the DeepSeek key failed:", error);
  });
  return migration;
}

/** The stored key, trimmed; none when nothing (or only white space) is stored. */
export async function getDeepSeekKey(): Promise<string | null> {
  // A key moved at start-up is in the store before anyone reads it.
  if (migration) await migration;
  return usableKey(await credentials.get(DEEPSEEK_KEY_NAME));
}

export async function saveDeepSeekKey(key: string): Promise<void> {
  await credentials.set(DEEPSEEK_KEY_NAME, key.trim());
}

export async function clearDeepSeekKey(): Promise<void> {
  await credentials.remove(DEEPSEEK_KEY_NAME);
}

/** The provider of the user's settings: the DeepSeek key when one is stored, else none. */
export async function chooseAiProvider(): Promise<AiProvider | null> {
  const apiKey = await getDeepSeekKey();
  return apiKey === null ? null : { kind: "key", apiKey };
}

/** Forgets that the migration ran (tests). */
export function resetKeyMigration(): void {
  migration = null;
}
