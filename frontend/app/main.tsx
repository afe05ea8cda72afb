import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import App from "../shell/App";
import { getTransport } from "../shell/bridge/transport";
import { installFeatures, startFeatures } from "../shell/featureRegistry";
import { initPersistentStore } from "../shell/settingsStore";
import { applyDarkMode, isDarkMode } from "../shell/settings/generalSettings";
import { suppressContextMenu } from "../shell/startup";
import "../shell/index.css";
import { FEATURES } from "./features";

function render(): void {
  const root = document.getElementById("root");
  if (!root) return;
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

// The features' screens and services are in place, and their page-wide work started, before
// anything else: the shell reads them from the registry.
installFeatures(FEATURES);
startFeatures(FEATURES);
// Connect to the host first, so events sent from now on reach the page.
getTransport();
applyDarkMode(isDarkMode());
suppressContextMenu();
// The older settings file is loaded before the first screen; start-up goes on however that ends.
void initPersistentStore().finally(render);
