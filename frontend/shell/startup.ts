// The page's first step before the root renders: the context menu kept for text fields only.

const EDITABLE = 'input, textarea, [contenteditable="true"]';

/** Keeps the browser's context menu for text fields only; answers the function that removes the guard. */
export function suppressContextMenu(doc: Document = document): () => void {
  const onContextMenu = (event: Event) => {
    const target = event.target as Node | null;
    const element = target instanceof Element ? target : (target?.parentElement ?? null);
    if (!element?.closest(EDITABLE)) event.preventDefault();
  };
  doc.addEventListener("contextmenu", onContextMenu);
  return () => doc.removeEventListener("contextmenu", onContextMenu);
}
