// A program folder the back end names (the binaries or the models folder), fetched once per
// visit of a screen; a late reply after leaving is dropped and a failure is logged.
import { useEffect, useState } from "react";
import { failureText } from "../shell/bridge/bridge";
import { invoke } from "../shell/commands";

export type FolderCommand = "get_binaries_dir" | "get_models_dir";

export function useFolderPath(command: FolderCommand): string | null {
  const [dir, setDir] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    invoke(command)
      .then((path) => {
        if (live) setDir(path);
      })
      .catch((error: unknown) => console.error(`[Paths] ${command} failed:`, failureText(error)));
    return () => {
      live = false;
    };
  }, [command]);
  return dir;
}
