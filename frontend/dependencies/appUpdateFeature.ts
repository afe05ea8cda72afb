// The application update check in place for the shell: one checker for the page, started
// when this module loads, and the banner the root shows while it offers an update.
import { provideFeature } from "../shell/featureServices";
import { AppUpdateChecker } from "./appUpdate";
import { UpdateBanner } from "./UpdateBanner";

export const appUpdateChecker = new AppUpdateChecker();

provideFeature("appUpdates", appUpdateChecker);
provideFeature("UpdateBanner", UpdateBanner);
appUpdateChecker.initialize();
