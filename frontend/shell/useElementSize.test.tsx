import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, render, screen } from "@testing-library/react";
import { useElementSize } from "./useElementSize";

// A stand-in for the browser's ResizeObserver: the test says when an element changed size.
const observed = new Map<Element, () => void>();
class FakeResizeObserver {
  private readonly elements: Element[] = [];
  constructor(private readonly callback: () => void) {}
  observe(element: Element) {
    this.elements.push(element);
    observed.set(element, this.callback);
  }
  disconnect() {
    for (const element of this.elements) observed.delete(element);
  }
}

const sizes = new Map<string, { width: number; height: number }>();
function resize(id: string, width: number, height: number) {
  sizes.set(id, { width, height });
  const element = document.querySelector(`[data-testid="${id}"]`)!;
  act(() => observed.get(element)?.());
}

function Measured({ which }: { which: string | null }) {
  const [ref, size] = useElementSize<HTMLDivElement>();
  return (
    <>
      <output>{`${size.width}x${size.height}`}</output>
      {which && <div key={which} ref={ref} data-testid={which} />}
    </>
  );
}

beforeEach(() => {
  vi.stubGlobal("ResizeObserver", FakeResizeObserver);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(function (this: HTMLElement) {
    return sizes.get(this.dataset.testid ?? "")?.width ?? 0;
  });
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
    return sizes.get(this.dataset.testid ?? "")?.height ?? 0;
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
  observed.clear();
  sizes.clear();
});

describe("useElementSize", () => {
  test("an element that appears later is measured, followed while it changes, and dropped when replaced", () => {
    sizes.set("first", { width: 640, height: 360 });
    sizes.set("second", { width: 300, height: 200 });
    const view = render(<Measured which={null} />);
    expect(screen.getByRole("status").textContent).toBe("0x0");

    view.rerender(<Measured which="first" />);
    expect(screen.getByRole("status").textContent).toBe("640x360");
    resize("first", 1056, 600);
    expect(screen.getByRole("status").textContent).toBe("1056x600");
    resize("first", 800, 440);
    expect(screen.getByRole("status").textContent).toBe("800x440");

    const first = screen.getByTestId("first");
    view.rerender(<Measured which="second" />);
    expect(screen.getByRole("status").textContent).toBe("300x200");
    expect(observed.has(first)).toBe(false);
    resize("second", 320, 180);
    expect(screen.getByRole("status").textContent).toBe("320x180");
  });
});
