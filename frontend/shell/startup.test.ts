import { afterEach, describe, expect, test, vi } from "vitest";
import { applyDarkMode, darkModeChoice, suppressContextMenu } from "./startup";

describe("dark mode at start-up", () => {
  test.each<[string | null, boolean, boolean]>([
    ["true", false, true],
    ["false", true, false],
    [null, true, true],
    [null, false, false],
    ["not json", true, true],
    ['"yes"', false, false],
    ["1", true, true],
  ])("stored %j with the system preferring dark %s gives dark %s", (stored, system, dark) => {
    expect(darkModeChoice(stored, system)).toBe(dark);
  });

  afterEach(() => document.documentElement.classList.remove("dark"));

  test("sets and clears the class on the document's root", () => {
    vi.spyOn(window, "matchMedia").mockReturnValue({ matches: false } as MediaQueryList);
    window.localStorage.setItem("darkMode", "true");
    applyDarkMode();
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    window.localStorage.setItem("darkMode", "false");
    applyDarkMode();
    expect(document.documentElement.classList.contains("dark")).toBe(false);
  });
});

describe("the browser's context menu", () => {
  test.each<[string, string, boolean]>([
    ["a text field", "<input id='t'>", true],
    ["a text area", "<textarea id='t'></textarea>", true],
    ["inside an editable element", "<div contenteditable='true'><b id='t'>x</b></div>", true],
    ["a button", "<button id='t'>x</button>", false],
    ["an element made not editable", "<div contenteditable='false'><b id='t'>x</b></div>", false],
  ])("on %s: kept %s", (_, html, kept) => {
    const stop = suppressContextMenu();
    document.body.innerHTML = html;
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    document.getElementById("t")!.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(!kept);
    stop();
    document.body.innerHTML = "";
  });
});
