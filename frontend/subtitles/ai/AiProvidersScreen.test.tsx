import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { MockBridge, settle } from "../../shell/bridge/mockBridge";
import { HOST } from "../../shell/bridge/pageServices";
import { DEEPSEEK_API_KEYS_URL } from "../../shell/config";
import { AiProvidersScreen } from "./AiProvidersScreen";
import { DEEPSEEK_KEY_NAME, resetKeyMigration } from "./provider";

const KEY = "sk-0123456789abcdef0123";

let bridge: MockBridge;
let errors: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  resetKeyMigration();
  bridge = new MockBridge().install();
  errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => bridge.uninstall());

async function flush() {
  await act(async () => settle());
}

async function open() {
  render(
    <MemoryRouter initialEntries={["/settings/ai-providers"]}>
      <AiProvidersScreen />
    </MemoryRouter>,
  );
  await flush();
}

const keyField = () => screen.getByLabelText("API key") as HTMLInputElement;
const footer = () => screen.getByTestId("footer-status").textContent;
const badge = () => (screen.queryByText("Configured") ?? screen.getByText("Not configured")).textContent;

async function type(value: string) {
  fireEvent.change(keyField(), { target: { value } });
  await flush();
}

async function save() {
  fireEvent.click(screen.getByRole("button", { name: "Save API key" }));
  await flush();
}

async function advance(ms: number) {
  await act(async () => bridge.clock.advance(ms));
}

describe("AI Providers", () => {
  test("the screen's texts without a key", async () => {
    await open();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("AI Providers");
    expect(screen.getByText("Keys for AI translation services")).toBeTruthy();
    expect(screen.getByText("Your keys stay on this machine")).toBeTruthy();
    expect(screen.getByText("API keys are stored locally and are never sent anywhere except the provider you configured them for.")).toBeTruthy();
    expect(screen.getByText("DeepSeek API")).toBeTruthy();
    expect(screen.getByText("Stored locally. Never share it with anyone.")).toBeTruthy();
    expect(screen.getByText("More providers coming soon")).toBeTruthy();
    expect(screen.getByText("Support for OpenAI, Anthropic and Google Translate is on the way.")).toBeTruthy();
    const line = screen.getByText(/High-quality AI translation/);
    expect(line.textContent).toBe("High-quality AI translation powered by DeepSeek's language models. Get a key from platform.deepseek.com.");
    expect(badge()).toBe("Not configured");
    expect(footer()).toBe("No providers configured");
    expect(keyField().type).toBe("password");
    expect(keyField().placeholder).toBe("sk-…");
    expect(keyField().className).toContain("font-mono");
    expect(screen.queryByRole("button", { name: "Clear" })).toBeNull();
  });

  test("opening fills the field with the stored key", async () => {
    bridge.credentialStore.set(DEEPSEEK_KEY_NAME, KEY);
    await open();
    expect(keyField().value).toBe(KEY);
    expect(badge()).toBe("Configured");
    expect(footer()).toBe("DeepSeek configured");
  });

  test("the badge and status follow the field as it is typed in", async () => {
    await open();
    await type("  ");
    expect(badge()).toBe("Not configured");
    await type("s");
    expect(badge()).toBe("Configured");
    expect(footer()).toBe("DeepSeek configured");
  });

  test("the eye button shows and hides the key", async () => {
    await open();
    fireEvent.click(screen.getByRole("button", { name: "Show API key" }));
    expect(keyField().type).toBe("text");
    fireEvent.click(screen.getByRole("button", { name: "Hide API key" }));
    expect(keyField().type).toBe("password");
  });

  test("a key of 19 characters is refused for 3 s and nothing is stored", async () => {
    await open();
    await type("sk-0123456789abcdef");
    await save();
    expect(screen.getByText("That key does not look valid. Check it and try again.")).toBeTruthy();
    expect(screen.getByRole("alert")).toBeTruthy();
    expect(bridge.callsOf(HOST.credentialSet)).toHaveLength(0);
    await advance(2999);
    expect(screen.queryByText("That key does not look valid. Check it and try again.")).not.toBeNull();
    await advance(1);
    expect(screen.queryByText("That key does not look valid. Check it and try again.")).toBeNull();
  });

  test("a key is saved, trimmed, and the notice shows for 2 s", async () => {
    await open();
    await type(` ${KEY} `);
    await save();
    expect(bridge.credentialStore.get(DEEPSEEK_KEY_NAME)).toBe(KEY);
    expect(screen.getByText("API key saved.")).toBeTruthy();
    await advance(1999);
    expect(screen.queryByText("API key saved.")).not.toBeNull();
    await advance(1);
    expect(screen.queryByText("API key saved.")).toBeNull();
    expect(window.localStorage.length).toBe(0);
  });

  test("the button reads Saving… while the store works", async () => {
    let finish: () => void = () => undefined;
    bridge.answer(HOST.credentialSet, () => new Promise<null>((resolve) => (finish = () => resolve(null))));
    await open();
    await type(KEY);
    await save();
    expect(screen.getByRole("button", { name: "Saving…" })).toBeTruthy();
    await act(async () => {
      finish();
      await settle();
    });
    expect(screen.getByRole("button", { name: "Save API key" })).toBeTruthy();
  });

  test("saving an empty field removes the stored key", async () => {
    bridge.credentialStore.set(DEEPSEEK_KEY_NAME, KEY);
    await open();
    await type("");
    await save();
    expect(bridge.credentialStore.has(DEEPSEEK_KEY_NAME)).toBe(false);
    expect(screen.getByText("API key saved.")).toBeTruthy();
  });

  test("a store failure is logged without the key and shows the invalid-key notice", async () => {
    bridge.answer(HOST.credentialSet, () => {
      throw `The secret service refused ${KEY}`;
    });
    await open();
    await type(KEY);
    await save();
    expect(screen.getByText("That key does not look valid. Check it and try again.")).toBeTruthy();
    expect(errors).toHaveBeenCalledWith("Failed to save API key:", "The secret service refused ***");
  });

  test.each([
    { answer: true, field: "", stored: false, notice: true },
    { answer: false, field: KEY, stored: true, notice: false },
  ])("Clear asks first (answer $answer)", async ({ answer, field, stored, notice }) => {
    bridge.credentialStore.set(DEEPSEEK_KEY_NAME, KEY);
    bridge.scriptDialog("ask", answer);
    await open();
    fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    await flush();
    expect(bridge.dialogsShown.at(-1)?.args.text).toBe("Are you sure you want to clear the API key?");
    expect(keyField().value).toBe(field);
    expect(bridge.credentialStore.has(DEEPSEEK_KEY_NAME)).toBe(stored);
    expect(screen.queryByText("API key saved.") !== null).toBe(notice);
  });

  test("the link opens the provider's key page in the browser", async () => {
    await open();
    fireEvent.click(screen.getByRole("link", { name: "platform.deepseek.com" }));
    await flush();
    expect(bridge.opened).toEqual([DEEPSEEK_API_KEYS_URL]);
  });
});
