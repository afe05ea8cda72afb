// The root: the route table and, once for the life of the page, the listeners that are not
// screens: Help-menu actions, open requests, the update banner and the quit guard.
import { useEffect } from "react";
import { BrowserRouter } from "react-router";
import { getFeatures, useAppUpdateInfo, useFeatures } from "./featureRegistry";
import { MenuActionHandler, OpenRequestRouter } from "./root/listeners";
import { QuitGuard } from "./root/QuitGuard";
import { AppRoutes } from "./root/routes";

let autoUpdaterStarted = false;

function UpdateBannerSlot() {
  const { UpdateBanner } = useFeatures().services;
  const info = useAppUpdateInfo();
  return UpdateBanner && info?.updateAvailable ? <UpdateBanner info={info} /> : null;
}

export default function App() {
  useEffect(() => {
    if (autoUpdaterStarted) return;
    autoUpdaterStarted = true;
    getFeatures().services.startDependencyAutoUpdater();
  }, []);

  return (
    <div className="h-screen w-screen overflow-hidden bg-white font-sans text-slate-900 dark:bg-slate-900 dark:text-slate-100">
      <BrowserRouter>
        <AppRoutes />
        <MenuActionHandler />
        <OpenRequestRouter />
        <UpdateBannerSlot />
        <QuitGuard />
      </BrowserRouter>
    </div>
  );
}
