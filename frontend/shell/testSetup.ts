import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";

afterEach(() => {
  cleanup();
  // Suites of plain modules run without a DOM.
  if (typeof window !== "undefined") window.localStorage.clear();
});
