// The route table: every screen's path, its title and the sidebar it shows. The shell's own
// screens are here; the features contribute theirs through the feature registry. A screen that
// no feature has built yet is a placeholder page inside the frame.
import { Suspense } from "react";
import { Navigate, Route, Routes, useLocation, useNavigate } from "react-router";
import { DashboardScreen } from "../dashboard/DashboardScreen";
import { useFeatures, type ScreenRoute } from "../featureRegistry";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter, type SidebarType } from "../frame";
import { Button, EmptyState } from "../kit";
import { lazyScreen } from "../lazyScreen";

const SHELL_ROUTES: readonly ScreenRoute[] = [
  { path: "/", title: "Dashboard", nav: "dashboard", element: <DashboardScreen /> },
  {
    path: "/settings/general",
    title: "General",
    nav: "settings",
    element: lazyScreen(() => import("../settings/GeneralSettingsScreen").then((m) => m.GeneralSettingsScreen)),
  },
  { path: "/settings/about", title: "About & Credits", nav: "settings", element: lazyScreen(() => import("../about/AboutScreen").then((m) => m.AboutScreen)) },
];

/** Screens no feature has built yet; a feature's screen on one of these paths takes its place. */
const PLACEHOLDER_ROUTES: readonly ScreenRoute[] = [];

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

/** A screen's frame and title while its code is on its way. */
export function LoadingScreen({ title, nav }: { title: string; nav: SidebarType }) {
  return (
    <AppFrame nav={<Sidebar type={nav} />}>
      <PageHeader title={title} />
      <PageBody>
        <div aria-busy="true" data-screen-loading="" className="flex-1" />
      </PageBody>
      <StatusFooter />
    </AppFrame>
  );
}

/** An address no screen answers (a stale link, a mistyped path): said in the frame, with a way back. */
export function NotFoundScreen() {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  return (
    <AppFrame nav={<Sidebar type="dashboard" />}>
      <PageHeader title="Page not found" />
      <PageBody>
        <EmptyState
          fill
          icon="explore_off"
          title="There is no page at this address."
          description={<span className="[overflow-wrap:anywhere]">Quillora has no screen at {pathname}. It may have moved, or the link that led here is out of date.</span>}
          actions={
            <>
              <Button variant="primary" icon="dashboard" onClick={() => navigate("/", { replace: true })}>
                Go to the Dashboard
              </Button>
              {window.history.length > 1 && (
                <Button icon="arrow_back" onClick={() => navigate(-1)}>
                  Go back
                </Button>
              )}
            </>
          }
        />
      </PageBody>
      <StatusFooter />
    </AppFrame>
  );
}

/** The route table; a path outside it shows the not-found page. */
export function AppRoutes() {
  const { routes } = useFeatures();
  return (
    <Routes>
      {screenRoutes(routes).map((route) => (
        <Route
          key={route.path}
          path={route.path}
          element={
            <Suspense fallback={<LoadingScreen title={route.title} nav={route.nav} />}>
              {route.element ?? <PlaceholderScreen title={route.title} nav={route.nav} />}
            </Suspense>
          }
        />
      ))}
      <Route path="/tools" element={<Navigate to="/tools/shift" replace />} />
      <Route path="*" element={<NotFoundScreen />} />
    </Routes>
  );
}
