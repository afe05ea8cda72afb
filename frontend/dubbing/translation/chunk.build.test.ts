// The production build splits the dubbing translation into a chunk of its own: the page's
// entry does not carry it, and it carries none of the AI code the entry hands it. The dubbing
// engine's commands are a chunk of their own too. The build runs with the page's own
// configuration; the dubbing screens reach both through their loaders.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, expect, test } from "vitest";
import { build } from "vite";

const root = resolve(__dirname, "../..");
const outDir = mkdtempSync(join(tmpdir(), "quillora-chunks-"));

afterAll(() => rmSync(outDir, { recursive: true, force: true }));

interface ManifestChunk {
  file: string;
  isEntry?: boolean;
  isDynamicEntry?: boolean;
  dynamicImports?: string[];
  imports?: string[];
}

test("the dubbing translation is a chunk of its own, outside the entry bundle", { timeout: 120_000 }, async () => {
  await build({
    root,
    configFile: join(root, "vite.config.ts"),
    logLevel: "silent",
    build: {
      outDir,
      emptyOutDir: true,
      manifest: true,
      rollupOptions: { input: { index: join(root, "index.html") } },
    },
  });
  const manifest = JSON.parse(readFileSync(join(outDir, ".vite/manifest.json"), "utf8")) as Record<string, ManifestChunk>;
  const chunk = manifest["dubbing/translation/dubbingTranslation.ts"];
  expect(chunk?.isDynamicEntry).toBe(true);
  // It imports nothing: what it needs arrives from the loader.
  expect(chunk.imports ?? []).toEqual([]);
  const importers = (key: string) => Object.values(manifest).filter((c) => (c.dynamicImports ?? []).includes(key));
  expect(importers("dubbing/translation/dubbingTranslation.ts").length).toBeGreaterThan(0);
  const worker = manifest["dubbing/worker/dubbingWorker.ts"];
  expect(worker?.isDynamicEntry).toBe(true);
  expect(importers("dubbing/worker/dubbingWorker.ts").length).toBeGreaterThan(0);
  const code = (file: string) => readFileSync(join(outDir, file), "utf8");
  const dubbing = code(chunk.file);
  expect(dubbing).toContain("no shorter wordings could be suggested");
  // What the entry hands over is not in the chunk: the batch engine, the chat client, the prompts.
  for (const text of ["the model kept returning a different number of lines", "Bearer ", "You are an expert subtitle translator"]) expect(dubbing).not.toContain(text);
  // Nor is the chunk in any bundle the page loads at start.
  for (const entry of Object.values(manifest).filter((c) => c.isEntry)) {
    for (const file of [entry.file, ...(entry.imports ?? []).map((key) => manifest[key].file)]) {
      expect(code(file)).not.toContain("no shorter wordings could be suggested");
      expect(code(file)).not.toContain("dubbing-worker-progress");
    }
  }
});
