import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { ManualClock } from "./bridge/mockBridge";
import { setClock } from "./clock";
import { ExpiringStatusMap } from "./expiringStatusMap";

describe("ExpiringStatusMap", () => {
  let clock: ManualClock;
  let map: ExpiringStatusMap<string, string>;
  beforeEach(() => {
    clock = new ManualClock();
    setClock(clock);
    map = new ExpiringStatusMap();
  });
  afterEach(() => setClock(null));

  test("an entry scheduled to drop goes at its time, not before", async () => {
    map.set("a", "done");
    map.dropAfter("a", 3_000);
    await clock.advance(2_999);
    expect(map.get("a")).toBe("done");
    await clock.advance(1);
    expect(map.getAll().has("a")).toBe(false);
  });

  test.each([
    { name: "a later set", change: (m: ExpiringStatusMap<string, string>) => m.set("a", "again"), kept: "again", at: 10_000 },
    { name: "a later dropAfter", change: (m: ExpiringStatusMap<string, string>) => m.dropAfter("a", 5_000), kept: "done", at: 4_000 },
  ])("$name calls off the earlier removal", async ({ change, kept, at }) => {
    map.set("a", "done");
    map.dropAfter("a", 3_000);
    await clock.advance(1_000);
    change(map);
    await clock.advance(at - 1_000);
    expect(map.get("a")).toBe(kept);
  });

  test("a later dropAfter still drops at its own time", async () => {
    map.set("a", "done");
    map.dropAfter("a", 3_000);
    map.dropAfter("a", 5_000);
    await clock.advance(5_000);
    expect(map.get("a")).toBeUndefined();
  });

  test("every change gives a new map and tells the listeners; drop of a missing key changes nothing", () => {
    const seen: ReadonlyMap<string, string>[] = [];
    map.subscribe(() => seen.push(map.getAll()));
    map.set("a", "1");
    map.set("b", "2");
    map.drop("a");
    map.drop("missing");
    expect(seen.map((m) => [...m.entries()])).toEqual([[["a", "1"]], [["a", "1"], ["b", "2"]], [["b", "2"]]]);
    expect(new Set(seen).size).toBe(3);
  });

  test("drop removes at once and calls off a pending removal of a re-set entry", async () => {
    map.set("a", "x");
    map.dropAfter("a", 1_000);
    map.drop("a");
    map.set("a", "y");
    await clock.advance(2_000);
    expect(map.get("a")).toBe("y");
  });
});
