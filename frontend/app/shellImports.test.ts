// The page's shape rule as a test: the shell (frame, navigation, bridge, page kit, stores) imports
// nothing from a feature folder nor from app; features reach the shell, never the other way.
// The check reads the files of a folder and resolves each relative import; it runs over the
// real shell/ and over small trees that break the rule.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, normalize, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, test } from "vitest";

const FRONTEND = join(dirname(fileURLToPath(import.meta.url)), "..");

/** Every module a source text imports, re-exports or loads: `from "x"`, `import "x"`, `import("x")`. */
function importedSpecifiers(text: string): string[] {
  const found: string[] = [];
  const patterns = [/\bfrom\s*["']([^"']+)["']/g, /\bimport\s*\(\s*["']([^"']+)["']\s*\)/g, /^\s*import\s*["']([^"']+)["']/gm];
  for (const pattern of patterns) for (const match of text.matchAll(pattern)) found.push(match[1]);
  return found;
}

/**
 * The imports of the files under `folder` (paths relative to the front end's root, with their
 * text) that lead out of it: "<file> imports <specifier>". Packages (no leading ".") are free.
 */
function importsLeaving(folder: string, files: ReadonlyMap<string, string>): string[] {
  const found: string[] = [];
  for (const [file, text] of files) {
    if (!file.startsWith(`${folder}/`)) continue;
    for (const specifier of importedSpecifiers(text)) {
      if (!specifier.startsWith(".")) continue;
      const target = normalize(join(dirname(file), specifier));
      if (!target.startsWith(`${folder}/`)) found.push(`${file} imports ${specifier}`);
    }
  }
  return found;
}

function sourceFiles(folder: string): Map<string, string> {
  const files = new Map<string, string>();
  for (const entry of readdirSync(join(FRONTEND, folder), { recursive: true, withFileTypes: true })) {
    if (!entry.isFile() || !/\.(ts|tsx)$/.test(entry.name)) continue;
    const path = join(entry.parentPath, entry.name);
    files.set(relative(FRONTEND, path), readFileSync(path, "utf8"));
  }
  return files;
}

describe("the shell imports only itself", () => {
  test("in the page as it is", () => {
    expect(importsLeaving("shell", sourceFiles("shell"))).toEqual([]);
  });

  test.each([
    { name: "nothing planted", file: "shell/frame/Frame.tsx", text: 'import { Button } from "../kit/Button";', found: [] },
    {
      name: "a feature's module",
      file: "shell/frame/Frame.tsx",
      text: 'import { dependencyStore } from "../../dependencies/store";',
      found: ["shell/frame/Frame.tsx imports ../../dependencies/store"],
    },
    {
      name: "a feature's entry by a type-only import",
      file: "shell/commands.ts",
      text: 'import type { RunSummary } from "../workflows/run/runTypes";',
      found: ["shell/commands.ts imports ../workflows/run/runTypes"],
    },
    { name: "the composition", file: "shell/root/Root.tsx", text: 'export { FEATURES } from "../../app/features";', found: ["shell/root/Root.tsx imports ../../app/features"] },
    { name: "a lazily loaded screen", file: "shell/root/routes.tsx", text: 'const Screen = lazy(() => import("../../voices/VoicesScreen"));', found: ["shell/root/routes.tsx imports ../../voices/VoicesScreen"] },
    { name: "a file loaded for its effects", file: "shell/testSetup.ts", text: 'import "../transcribe/feature";', found: ["shell/testSetup.ts imports ../transcribe/feature"] },
    { name: "a package", file: "shell/kit/Icon.tsx", text: 'import { useState } from "react";\nimport "material-symbols/outlined.css";', found: [] },
    { name: "a way round that comes back in", file: "shell/kit/Icon.tsx", text: 'import { clock } from "../../shell/clock";', found: [] },
  ])("finds $name", ({ file, text, found }) => {
    const files = new Map([
      ["shell/kit/Button.tsx", "export const Button = 1;"],
      ["dependencies/store.ts", 'import { Button } from "../shell/kit/Button";'],
      [file, text],
    ]);
    expect(importsLeaving("shell", files)).toEqual(found);
  });
});
