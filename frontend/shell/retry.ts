// Repeats an asynchronous attempt until it answers true (cancel commands that the back end
// may not have registered yet).
import { getClock } from "./clock";

export async function retryUntilTrue(attempt: () => Promise<boolean>, tries = 4, pauseMs = 250): Promise<boolean> {
  for (let i = 0; i < tries; i++) {
    if (i > 0) await getClock().sleep(pauseMs);
    if ((await attempt()) === true) return true;
  }
  return false;
}
