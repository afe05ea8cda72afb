import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The built files are embedded in the program and served from memory, so every asset
// must be local: nothing may point at a CDN.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  test: {
    environment: "happy-dom",
    include: ["**/*.test.ts", "**/*.test.tsx"],
    exclude: ["node_modules/**", "dist/**"],
    restoreMocks: true,
    setupFiles: ["shell/testSetup.ts"],
    // A test's first render also pays for transforming its imports, which takes seconds on
    // a busy machine; the limit is only there to end a test that hangs.
    testTimeout: 20000,
  },
});
