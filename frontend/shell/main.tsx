import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import App from "./App";
import { getTransport } from "./bridge/transport";
import { initPersistentStore } from "./settingsStore";
import { applyDarkMode, isDarkMode } from "./settings/generalSettings";
import { suppressContextMenu } from "./startup";
import "../dependencies/appUpdateFeature";
import "./index.css";
import "../transcribe";

function render(): void {
  const root = document.getElementById("root");
  if (!root) return;
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

// Connect to the host first, so events sent from now on reach the page.
getTransport();
applyDarkMode(isDarkMode());
suppressContextMenu();
// The older settings file is loaded before the first screen; start-up goes on however that ends.
void initPersistentStore().finally(render);
