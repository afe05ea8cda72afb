import { describe, expect, test } from "vitest";
import { suppressContextMenu } from "./startup";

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
