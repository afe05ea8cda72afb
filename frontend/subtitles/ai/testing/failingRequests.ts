// Requests that fail every attempt, for tests of what a run says about them: a 400 whose text
// names the key (shown masked), a time-out and a dropped connection, with the reason the user is
// given; and a chat client whose waits between attempts pass at once and whose attempts time out
// after 1.5 s (long enough for the answers that do come on a loaded machine), so that four
// attempts take six seconds.
import { ChatCompletionClient, replaceChatClient } from "../chatClient";
import type { ScriptedAnswer } from "./loopbackChat";
import { VirtualTime } from "./virtualTime";

export interface FailingRequest {
  name: string;
  answer: ScriptedAnswer;
  reason: string;
}

/** The cases for a key: the 400's text names it, and the reason shows it as "***". */
export function failingRequests(key: string): FailingRequest[] {
  return [
    { name: "a 400", answer: { status: 400, body: { error: { message: `Invalid request for ${key}` } } }, reason: "Reason: Invalid request for ***." },
    { name: "a time-out", answer: { stall: true }, reason: "Reason: DeepSeek did not answer within 1.5 seconds." },
    { name: "a dropped connection", answer: { drop: true }, reason: "Reason: Could not reach DeepSeek. Check your internet connection." },
  ];
}

/** Puts the quick client in the page's place; answers how to put the old one back. */
export function installQuickChatClient(): () => void {
  const time = new VirtualTime();
  return replaceChatClient(new ChatCompletionClient({ timeoutMs: 1500, sleep: time.sleep, now: time.now }));
}
