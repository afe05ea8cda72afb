// Daily buckets across daylight-saving changes, in a time zone that has them.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { ActivityEvent } from "./activityLog";
import { dailyBuckets, msUntilAfterMidnight } from "./dashboardStats";

const previousTz = process.env.TZ;
beforeAll(() => {
  process.env.TZ = "Europe/Amsterdam";
});
afterAll(() => {
  process.env.TZ = previousTz;
});

describe("dates around a clock change", () => {
  test("the zone has the changes these cases rely on", () => {
    expect(new Date(2026, 2, 28, 12).getTimezoneOffset()).toBe(-60);
    expect(new Date(2026, 2, 30, 12).getTimezoneOffset()).toBe(-120);
  });

  test.each([
    { change: "spring forward (23-hour day)", now: [2026, 2, 31, 10, 0], first: "2026-03-27", dstDay: "2026-03-29" },
    { change: "fall back (25-hour day)", now: [2026, 9, 27, 10, 0], first: "2026-10-23", dstDay: "2026-10-25" },
  ])("$change: every date once, none skipped", ({ now, first, dstDay }) => {
    const nowMs = new Date(now[0], now[1], now[2], now[3], now[4]).getTime();
    const days = 5;
    const lateOnDst = new Date(`${dstDay}T23:30:00`).getTime();
    const earlyOnDst = new Date(`${dstDay}T00:30:00`).getTime();
    const events: ActivityEvent[] = [
      { kind: "convert", cues: 2, at: earlyOnDst },
      { kind: "convert", cues: 3, at: lateOnDst },
    ];
    const buckets = dailyBuckets(events, days, "subtitles", nowMs);
    const keys = buckets.map((b) => b.key);
    expect(keys[0]).toBe(first);
    expect(new Set(keys).size).toBe(days);
    for (let i = 1; i < keys.length; i++) expect(new Date(`${keys[i]}T12:00:00`).getDate() - new Date(`${keys[i - 1]}T12:00:00`).getDate()).toBe(1);
    expect(buckets.find((b) => b.key === dstDay)?.value).toBe(5);
  });

  test("a 90-day range crossing the spring change ends today and starts 89 dates earlier", () => {
    const now = new Date(2026, 4, 1, 8, 0).getTime();
    const buckets = dailyBuckets([], 90, "jobs", now);
    expect(buckets).toHaveLength(90);
    expect(new Set(buckets.map((b) => b.key)).size).toBe(90);
    expect(buckets.at(-1)?.key).toBe("2026-05-01");
    expect(buckets[0].key).toBe("2026-02-01");
  });

  test("the screen's midnight refresh lands one second after the next local midnight, also on a 23-hour day", () => {
    const beforeChange = new Date(2026, 2, 28, 23, 0).getTime();
    expect(new Date(beforeChange + msUntilAfterMidnight(beforeChange)).toString()).toContain("Mar 29 2026 00:00:01");
    const onChangeDay = new Date(2026, 2, 29, 22, 0).getTime();
    expect(msUntilAfterMidnight(onChangeDay)).toBe(2 * 3600_000 + 1000);
  });
});
