// The page's first steps, before the root renders: the dark-mode class and the context menu.

const DARK_MODE_KEY = "darkMode";

/** The stored dark-mode choice; the system's preference when it is missing or not a JSON boolean. */
export function darkModeChoice(stored: string | null, systemPrefersDark: boolean): boolean {
  if (stored === null) return systemPrefersDark;
  try {
    const value: unknown = JSON.parse(stored);
    return typeof value === "boolean" ? value : systemPrefersDark;
  } catch {
    return systemPrefersDark;
  }
}

function readStoredDarkMode(): string | null {
  try {
    return window.localStorage.getItem(DARK_MODE_KEY);
  } catch {
    return null;
  }
}

/** Sets or clears the class "dark" on the document's root element. */
export function applyDarkMode(doc: Document = document): void {
  const system = typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches;
  doc.documentElement.classList.toggle("dark", darkModeChoice(readStoredDarkMode(), system));
}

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
