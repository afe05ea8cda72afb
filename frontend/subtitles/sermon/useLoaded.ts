// A value the screen loads when it mounts and again whenever one of its keys changes; the
// answer of an older load that arrives late is dropped.
import { useEffect, useState } from "react";
import { failureText } from "../../shell/bridge/bridge";

export type Loaded<T> = { status: "loading" } | { status: "failed"; reason: string } | { status: "ready"; value: T };

export function useLoaded<T>(load: () => Promise<T>, keys: readonly unknown[]): Loaded<T> {
  const [loaded, setLoaded] = useState<Loaded<T>>({ status: "loading" });
  useEffect(() => {
    let current = true;
    load().then(
      (value) => current && setLoaded({ status: "ready", value }),
      (error: unknown) => current && setLoaded({ status: "failed", reason: failureText(error) }),
    );
    return () => {
      current = false;
    };
    // The keys say when to load again; `load` is a new function on every render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, keys);
  return loaded;
}
