import { useState } from "react";
import { APP_VERSION, DOCS_URL, WEBSITE_URL } from "../config";
import { getFeatures } from "../featureRegistry";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter } from "../frame";
import { Button, Card, ExternalLink, Notice, Section, openExternal } from "../kit";
import { APP_ICON } from "../frame/navigation";
import { OPEN_SOURCE_LIBRARIES, THIRD_PARTY_TOOLS, shortUrl } from "./credits";

const FFMPEG_URL = THIRD_PARTY_TOOLS[0].url;

function ApplicationCard() {
  const [checking, setChecking] = useState(false);
  const check = async () => {
    setChecking(true);
    try {
      await getFeatures().services.appUpdates.checkForUpdates(true);
    } catch (error) {
      console.error("[UpdateCheck] Error during update check:", error);
    } finally {
      setChecking(false);
    }
  };
  return (
    <Card padding="lg" className="flex flex-col gap-4">
      <div className="flex items-center gap-3">
        <img src={APP_ICON} alt="" className="h-12 w-12 rounded-lg" />
        <div>
          <div className="text-lg font-semibold">Quillora</div>
          <div className="text-sm text-slate-500 dark:text-slate-400">Version {APP_VERSION}</div>
        </div>
      </div>
      <p className="text-sm text-slate-700 dark:text-slate-300">
        AI-powered subtitle extraction, transcription, and translation. This application uses the following open-source software. We gratefully acknowledge
        the authors and maintainers and comply with their license terms.
      </p>
      <div className="flex flex-wrap gap-2">
        <Button icon="system_update" loading={checking} onClick={() => void check()}>
          Check for Updates
        </Button>
        <Button icon="language" onClick={() => void openExternal(WEBSITE_URL)}>
          Website
        </Button>
        <Button icon="menu_book" onClick={() => void openExternal(DOCS_URL)}>
          Documentation
        </Button>
      </div>
    </Card>
  );
}

export function AboutScreen() {
  return (
    <AppFrame nav={<Sidebar type="settings" />}>
      <PageHeader title="About & Credits" subtitle={`Version ${APP_VERSION}`} />
      <PageBody>
        <Section title="Application">
          <ApplicationCard />
        </Section>
        <Section
          title="Third-party tools"
          description="Optional external tools that can be installed via Settings → Dependencies. When used, they are invoked as separate processes. Their licenses apply to those components."
        >
          <div className="flex flex-col gap-2">
            {THIRD_PARTY_TOOLS.map((tool) => (
              <Card key={tool.name} padding="sm" className="flex items-start gap-4">
                <div className="min-w-0 flex-1">
                  <div className="text-sm font-semibold">{tool.name}</div>
                  <div className="text-sm text-slate-600 dark:text-slate-400">{tool.description}</div>
                  <div className="mt-1 text-xs text-slate-500">License: {tool.license}</div>
                </div>
                <ExternalLink href={tool.url} className="shrink-0 text-xs">
                  {shortUrl(tool.url)}
                </ExternalLink>
              </Card>
            ))}
          </div>
        </Section>
        <Section title="Open-source libraries" description="Libraries and frameworks used to build this application.">
          <Card padding="none" className="overflow-hidden">
            <table className="w-full text-left text-sm">
              <thead className="bg-slate-50 text-xs uppercase tracking-wide text-slate-500 dark:bg-slate-800 dark:text-slate-400">
                <tr>
                  <th className="px-3 py-2 font-semibold">Name</th>
                  <th className="px-3 py-2 font-semibold">Purpose</th>
                  <th className="px-3 py-2 font-semibold">License</th>
                  <th className="px-3 py-2 font-semibold">Project</th>
                </tr>
              </thead>
              <tbody className="divide-y divide-slate-200 dark:divide-slate-700">
                {OPEN_SOURCE_LIBRARIES.map((library) => (
                  <tr key={library.name}>
                    <td className="px-3 py-1.5 font-medium">{library.name}</td>
                    <td className="px-3 py-1.5 text-slate-600 dark:text-slate-400">{library.purpose}</td>
                    <td className="px-3 py-1.5 text-slate-600 dark:text-slate-400">{library.license}</td>
                    <td className="px-3 py-1.5">
                      <ExternalLink href={library.url} className="block max-w-[180px] truncate text-xs">
                        {shortUrl(library.url)}
                      </ExternalLink>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </Card>
        </Section>
        <Notice tone="warning" icon="movie" title="FFmpeg">
          This application may use FFmpeg (<ExternalLink href={FFMPEG_URL}>{FFMPEG_URL}</ExternalLink>) when the user installs it. FFmpeg is licensed under the GNU
          Lesser General Public License (LGPL) v2.1 or later, and optionally under the GPL v2 or later. This software does not incorporate FFmpeg code directly;
          when used, FFmpeg is run as a separate process.
        </Notice>
      </PageBody>
      <StatusFooter status="Open-source credits • See licenses for full terms">Quillora v{APP_VERSION}</StatusFooter>
    </AppFrame>
  );
}
