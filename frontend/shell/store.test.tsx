import { describe, expect, test } from "vitest";
import { act, render, screen } from "@testing-library/react";
import { createStore, useStore } from "./store";

describe("the store primitive", () => {
  test("set replaces the value and tells every listener, also for an equal value", () => {
    const store = createStore(1);
    const seen: number[] = [];
    store.subscribe(() => seen.push(store.getSnapshot()));
    store.subscribe(() => seen.push(-store.getSnapshot()));
    store.set(2);
    store.set(2);
    expect(seen).toEqual([2, -2, 2, -2]);
  });

  test("an unsubscribed listener is not told again, and unsubscribing twice is harmless", () => {
    const store = createStore("a");
    let calls = 0;
    const stop = store.subscribe(() => calls++);
    store.set("b");
    stop();
    stop();
    store.set("c");
    expect(calls).toBe(1);
  });

  test("listeners added or removed while the listeners are told take effect from the next set", () => {
    const store = createStore(0);
    const order: string[] = [];
    let stopSecond = () => {};
    store.subscribe(() => {
      order.push(`first ${store.getSnapshot()}`);
      stopSecond();
      store.subscribe(() => order.push(`late ${store.getSnapshot()}`));
    });
    stopSecond = store.subscribe(() => order.push(`second ${store.getSnapshot()}`));
    store.set(1);
    expect(order).toEqual(["first 1", "second 1"]);
  });

  test("useStore re-renders with each new value", () => {
    const store = createStore({ label: "idle" });
    function Probe() {
      return <span data-testid="probe">{useStore(store).label}</span>;
    }
    render(<Probe />);
    expect(screen.getByTestId("probe").textContent).toBe("idle");
    act(() => store.set({ label: "busy" }));
    expect(screen.getByTestId("probe").textContent).toBe("busy");
  });
});
