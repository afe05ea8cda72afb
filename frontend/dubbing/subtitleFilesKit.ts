// Subtitle files written by a test into the temporary folder of real page services.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach } from "vitest";
import { NodePageServices } from "../shell/bridge/nodePageServices";

/** Installs real page services around each test; `put` writes a file and answers its path. */
export function useSubtitleFolder(): { put: (name: string, contents: string | Buffer) => string; path: (name: string) => string } {
  let services: NodePageServices;
  let folder = "";
  beforeEach(() => {
    services = new NodePageServices().install();
    folder = join(services.folders.temp, "subs");
    mkdirSync(folder);
  });
  afterEach(() => {
    services.uninstall();
    services.dispose();
  });
  const path = (name: string): string => join(folder, name);
  return {
    path,
    put: (name, contents) => {
      writeFileSync(path(name), contents);
      return path(name);
    },
  };
}
