// The bar along the bottom of the window that offers a newer version of the application:
// "Download" opens the address with the system, the close button hides it for that version.
import { useState } from "react";
import type { AppUpdateInfo } from "../shell/featureRegistry";
import { Button, Icon, IconButton, openExternal } from "../shell/kit";
import { dismissedVersion, rememberDismissedVersion } from "./appUpdate";

export function UpdateBanner({ info }: { info: AppUpdateInfo }) {
  // Read once, when the banner first shows; a later, different version shows again.
  const [dismissed, setDismissed] = useState(dismissedVersion);
  if (dismissed === info.latestVersion) return null;

  const dismiss = () => {
    rememberDismissedVersion(info.latestVersion);
    setDismissed(info.latestVersion);
  };

  return (
    <div
      role="status"
      aria-label="Application update"
      className="fixed inset-x-0 bottom-0 z-[90] flex items-center gap-3 bg-amber-500 px-4 py-2 text-sm text-white shadow-lg"
    >
      <Icon name="system_update" className="text-[20px]" />
      <div className="flex min-w-0 flex-1 items-center gap-2">
        <span className="shrink-0 font-semibold">Update available — v{info.latestVersion}</span>
        {info.releaseNotes && (
          <>
            <span aria-hidden="true">·</span>
            <span className="truncate" title={info.releaseNotes}>
              {info.releaseNotes}
            </span>
          </>
        )}
      </div>
      <Button size="sm" variant="secondary" icon="download" onClick={() => void openExternal(info.downloadUrl)}>
        Download
      </Button>
      <IconButton icon="close" label="Dismiss" className="!text-white hover:!bg-amber-600" onClick={dismiss} />
    </div>
  );
}
