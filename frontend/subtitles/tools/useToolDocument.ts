// A screen's own tool document, created once for the screen's life, and its state.
import { useState } from "react";
import { useStore } from "../../shell/store";
import type { ToolDocument, ToolDocumentState } from "./toolDocument";

export function useToolDocument<Opened, Result>(create: () => ToolDocument<Opened, Result>): [ToolDocument<Opened, Result>, ToolDocumentState<Opened, Result>] {
  const [document] = useState(create);
  return [document, useStore(document)];
}
