// Removal in the tool and model lists: the first click arms the button for 3 seconds, a second
// click within that time confirms, and after it the button returns to its resting form.
import { useCallback, useEffect, useRef, useState } from "react";
import { getClock } from "../shell/clock";

export const CONFIRM_WINDOW_MS = 3000;

export interface TwoClickConfirm {
  armed: boolean;
  /** Arms on the first click; runs the action on a second click while armed. */
  click: () => void;
}

export function useTwoClickConfirm(action: () => void): TwoClickConfirm {
  const [armed, setArmed] = useState(false);
  // Each arming has its own number, so an older timer never disarms a newer arming.
  const generation = useRef(0);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      generation.current += 1;
    };
  }, []);

  const click = useCallback(() => {
    const current = ++generation.current;
    if (armed) {
      setArmed(false);
      action();
      return;
    }
    setArmed(true);
    void getClock()
      .sleep(CONFIRM_WINDOW_MS)
      .then(() => {
        if (mounted.current && generation.current === current) setArmed(false);
      });
  }, [armed, action]);

  return { armed, click };
}
