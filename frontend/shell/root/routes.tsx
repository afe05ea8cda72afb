// The route table: every screen's path, its title and the sidebar it shows. The shell's own
// screens are here; the features contribute theirs through the feature registry. A screen that
// no feature has built yet is a placeholder page inside the frame.
import { Navigate, Route, Routes } from "react-router";
import { AboutScreen } from "../about/AboutScreen";
import { DashboardScreen } from "../dashboard/DashboardScreen";
import { GeneralSettingsScreen } from "../settings/GeneralSettingsScreen";
import { useFeatures, type ScreenRoute } from "../featureRegistry";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter, type SidebarType } from "../frame";
import { EmptyState } from "../kit";

const SHELL_ROUTES: readonly ScreenRoute[] = [
  { path: "/", title: "Dashboard", nav: "dashboard", element: <DashboardScreen /> },
  { path: "/settings/general", title: "General", nav: "settings", element: <GeneralSettingsScreen /> },
  { path: "/settings/about", title: "About & Credits", nav: "settings", element: <AboutScreen /> },
];

/** Screens no feature has built yet; a feature's screen on one of these paths takes its place. */
const PLACEHOLDER_ROUTES: readonly ScreenRoute[] = [
  { path: "/dubbing", title: "Dubbing", nav: "dashboard" },
  { path: "/dubbing/voices", title: "Voice library", nav: "dashboard" },
  { path: "/dubbing/:projectId", title: "Dubbing project", nav: "dashboard" },
];

/**
 * Every screen of the page: the shell's own, the features', and the placeholders whose path no
 * feature fills. A feature that claims one of the shell's own paths is a composition fault.
 */
export function screenRoutes(featureRoutes: readonly ScreenRoute[]): ScreenRoute[] {
  const own = new Set(SHELL_ROUTES.map((route) => route.path));
  const clash = featureRoutes.find((route) => own.has(route.path));
  if (clash) throw new Error(`The screen ${clash.path} belongs to the shell; a feature cannot replace it.`);
  const built = new Set(featureRoutes.map((route) => route.path));
  return [...SHELL_ROUTES, ...featureRoutes, ...PLACEHOLDER_ROUTES.filter((route) => !built.has(route.path))];
}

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
  const { routes } = useFeatures();
  return (
    <Routes>
      {screenRoutes(routes).map((route) => (
        <Route key={route.path} path={route.path} element={route.element ?? <PlaceholderScreen title={route.title} nav={route.nav} />} />
      ))}
      <Route path="/tools" element={<Navigate to="/tools/shift" replace />} />
    </Routes>
  );
}
