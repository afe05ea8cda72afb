import { describe, expect, test } from "vitest";
import { recordingMinutes } from "./newSermon";

describe("the recording's length on the form", () => {
  test.each([
    [null, ""],
    [12, "under a minute"],
    [29, "under a minute"],
    [30, "1 minute"],
    [89, "1 minute"],
    [90, "2 minutes"],
    [3600, "60 minutes"],
  ])("%s seconds read %j", (seconds, text) => {
    expect(recordingMinutes(seconds)).toBe(text);
  });
});
