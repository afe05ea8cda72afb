// The route table: every screen's path, its title and the sidebar it shows. A screen that is
// not built yet is a placeholder page inside the frame.
import type { ReactNode } from "react";
import { Navigate, Route, Routes } from "react-router";
import { AboutScreen } from "../about/AboutScreen";
import { DashboardScreen } from "../dashboard/DashboardScreen";
import { GeneralSettingsScreen } from "../settings/GeneralSettingsScreen";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter, type SidebarType } from "../frame";
import { TranscribeScreen } from "../../transcribe/TranscribeScreen";
import { DependenciesScreen } from "../../dependencies/DependenciesScreen";
import { SpeechEnginesScreen } from "../../dependencies/SpeechEnginesScreen";
import { EmptyState } from "../kit";

export interface ScreenRoute {
  path: string;
  title: string;
  nav: SidebarType;
  /** The screen; a placeholder page while it is not built. */
  element?: ReactNode;
}

export const SCREEN_ROUTES: readonly ScreenRoute[] = [
  { path: "/", title: "Dashboard", nav: "dashboard", element: <DashboardScreen /> },
  { path: "/transcribe", title: "Transcribe", nav: "dashboard", element: <TranscribeScreen /> },
  { path: "/extract", title: "Extract", nav: "dashboard" },
  { path: "/embed", title: "Embed", nav: "dashboard" },
  { path: "/edit", title: "Edit Subtitles", nav: "dashboard" },
  { path: "/translate", title: "Translate", nav: "dashboard" },
  { path: "/ai-cleanup", title: "AI Clean Up", nav: "dashboard" },
  { path: "/convert", title: "Convert Subtitles", nav: "dashboard" },
  { path: "/workflows", title: "Workflows", nav: "dashboard" },
  { path: "/sermon", title: "Sermon Mode", nav: "sermon" },
  { path: "/sermon/profiles", title: "Church Profiles", nav: "sermon" },
  { path: "/sermon/new", title: "New Sermon", nav: "sermon" },
  { path: "/sermon/:projectId", title: "Sermon", nav: "sermon" },
  { path: "/dubbing", title: "Dubbing", nav: "dashboard" },
  { path: "/dubbing/voices", title: "Voice library", nav: "dashboard" },
  { path: "/dubbing/:projectId", title: "Dubbing project", nav: "dashboard" },
  { path: "/youtube", title: "YouTube Transcript", nav: "dashboard" },
  { path: "/tools/shift", title: "Shift Timing", nav: "tools" },
  { path: "/tools/shift-section", title: "Shift a Section", nav: "tools" },
  { path: "/tools/color", title: "Color", nav: "tools" },
  { path: "/tools/position", title: "Position", nav: "tools" },
  { path: "/tools/cleanup", title: "Clean Up", nav: "tools" },
  { path: "/tools/sync", title: "Sync", nav: "tools" },
  { path: "/settings", title: "Dependencies", nav: "settings", element: <DependenciesScreen /> },
  { path: "/settings/general", title: "General", nav: "settings", element: <GeneralSettingsScreen /> },
  { path: "/settings/transcription", title: "Speech Engines", nav: "settings", element: <SpeechEnginesScreen /> },
  { path: "/settings/ai-providers", title: "AI Providers", nav: "settings" },
  { path: "/settings/about", title: "About & Credits", nav: "settings", element: <AboutScreen /> },
];

/** A screen that is not built yet: its frame and a plain page that says so. */
export function PlaceholderScreen({ title, nav }: { title: string; nav: SidebarType }) {
  return (
    <AppFrame nav={<Sidebar type={nav} />}>
      <PageHeader title={title} />
      <PageBody>
        <EmptyState fill icon="construction" title="This screen is not available yet." description={`${title} will appear here in a later version of Quillora.`} />
      </PageBody>
      <StatusFooter />
    </AppFrame>
  );
}

/** The route table; a path outside it renders nothing. */
export function AppRoutes() {
  return (
    <Routes>
      {SCREEN_ROUTES.map((route) => (
        <Route key={route.path} path={route.path} element={route.element ?? <PlaceholderScreen title={route.title} nav={route.nav} />} />
      ))}
      <Route path="/tools" element={<Navigate to="/tools/shift" replace />} />
    </Routes>
  );
}
