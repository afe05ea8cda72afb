// Starts a component's state over when what it shows changes: a dialog opening, a screen
// switching to another project. The reset happens in the render that makes the change rather
// than in an effect after it: an effect runs only once the change is on screen, so whatever the
// user typed or picked in between (a quick hand, a busy machine) would be wiped by it.
import { useState } from "react";

/**
 * Calls `start` while rendering whenever `key` changes to a value other than null; null is
 * "closed". A component that mounts with a key starts from its own initial state and is not
 * started again. `start` may only set this component's own state.
 */
export function useStartOver(key: string | null, start: () => void): void {
  const [started, setStarted] = useState(key);
  if (key === started) return;
  setStarted(key);
  if (key !== null) start();
}
