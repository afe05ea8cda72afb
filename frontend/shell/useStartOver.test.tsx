import { describe, expect, test } from "vitest";
import { act, render } from "@testing-library/react";
import { useLayoutEffect, useState } from "react";
import { useStartOver } from "./useStartOver";

interface Shown {
  open: boolean;
  text: string;
}

/** A dialog's worth of state: a typed text that starts over as "" on each opening. */
function Probe({ open, keyed, shown, typeRef }: { open: boolean; keyed: string; shown: Shown[]; typeRef: { type?: (text: string) => void } }) {
  const [text, setText] = useState("");
  useStartOver(open ? keyed : null, () => setText(""));
  typeRef.type = setText;
  // Every state that reached the page, in order.
  useLayoutEffect(() => {
    shown.push({ open, text });
  });
  return null;
}

describe("useStartOver", () => {
  test.each([
    ["closing and opening again starts over", { open: false, keyed: "a" }, { open: true, keyed: "a" }, ""],
    ["a new key while open starts over", { open: true, keyed: "a" }, { open: true, keyed: "b" }, ""],
    ["the same key while open keeps the typing", { open: true, keyed: "a" }, { open: true, keyed: "a" }, "typed"],
    ["a new key while closed does nothing until it opens", { open: false, keyed: "a" }, { open: false, keyed: "b" }, "typed"],
  ])("%s", (_case, between, after, expected) => {
    const shown: Shown[] = [];
    const typeRef: { type?: (text: string) => void } = {};
    const view = render(<Probe open keyed="a" shown={shown} typeRef={typeRef} />);
    act(() => typeRef.type?.("typed"));
    view.rerender(<Probe {...between} shown={shown} typeRef={typeRef} />);
    const before = shown.length;
    view.rerender(<Probe {...after} shown={shown} typeRef={typeRef} />);
    // One state reaches the page: an opening never shows the previous opening's, not even for a frame.
    expect(shown.slice(before)).toEqual([{ open: after.open, text: expected }]);
  });
});
