import { afterEach, expect, test } from "vitest";
import { MockBridge, settle } from "./bridge/mockBridge";
import { retryUntilTrue } from "./retry";

let host: MockBridge | null = null;
afterEach(() => host?.uninstall());

test.each([
  { answers: [true], result: true, attempts: 1, waited: 0 },
  { answers: [false, false, true], result: true, attempts: 3, waited: 500 },
  { answers: [false, false, false, false, true], result: false, attempts: 4, waited: 750 },
])("answers $answers give $result after $attempts attempts and $waited ms", async ({ answers, result, attempts, waited }) => {
  host = new MockBridge().install();
  const start = host.clock.now();
  let calls = 0;
  const done = retryUntilTrue(async () => answers[calls++] ?? false);
  let outcome: boolean | undefined;
  void done.then((value) => (outcome = value));
  await settle();
  while (outcome === undefined) {
    expect(host.clock.pending()).toBe(1);
    await host.clock.advance(250);
  }
  expect(outcome).toBe(result);
  expect(calls).toBe(attempts);
  expect(host.clock.now() - start).toBe(waited);
  expect(host.clock.pending()).toBe(0);
});
