// The root's app-wide listeners that are not screens: Help-menu actions and open requests.
import { useEffect } from "react";
import { useNavigate } from "react-router";
import { DOCS_URL, WEBSITE_URL } from "../config";
import { getFeatures } from "../featureRegistry";
import { openExternal } from "../kit/dialogs";
import { useEvent } from "../useEvent";
import { routeOpenRequests } from "./openRequests";

export type MenuAction = "check_updates" | "about" | "website" | "docs";

export interface MenuActionContext {
  navigate: (to: string) => void;
}

const MENU_ACTIONS: Record<MenuAction, (context: MenuActionContext) => unknown> = {
  check_updates: () => getFeatures().services.appUpdates.checkForUpdates(true),
  about: ({ navigate }) => navigate("/settings/about"),
  website: () => openExternal(WEBSITE_URL),
  docs: () => openExternal(DOCS_URL),
};

/** Performs a Help-menu action; any other payload does nothing. */
export function performMenuAction(payload: unknown, context: MenuActionContext): void {
  if (typeof payload !== "string" || !Object.prototype.hasOwnProperty.call(MENU_ACTIONS, payload)) return;
  void Promise.resolve(MENU_ACTIONS[payload as MenuAction](context)).catch((error: unknown) => console.error(`[menu] "${payload}" failed:`, error));
}

export function MenuActionHandler() {
  const navigate = useNavigate();
  useEvent<unknown>("menu-action", (payload) => performMenuAction(payload, { navigate: (to) => void navigate(to) }));
  return null;
}

/** Takes the open-request queue when the root starts and on every "open-requests-pending". */
export function OpenRequestRouter() {
  const navigate = useNavigate();
  const route = () =>
    void routeOpenRequests({
      navigate: (to, options) => void navigate(to, options),
      mediaList: (screen) => (screen === "transcribe" ? getFeatures().services.transcribeList : getFeatures().services.extractList),
    });
  // Requests from the first launch's command line wait in the queue until this first take.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(route, []);
  useEvent("open-requests-pending", route);
  return null;
}
