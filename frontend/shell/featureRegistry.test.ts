import { describe, expect, test } from "vitest";
import { composeFeatures, type Feature, type ScreenRoute } from "./featureRegistry";
import { screenRoutes } from "./root/routes";

const screen = (path: string, title = path): ScreenRoute => ({ path, title, nav: "dashboard", element: title });
const section = (title: string) => ({ title, Content: () => null });

describe("composing features", () => {
  test("without features every service answers its default", () => {
    const { routes, settingsSections, services } = composeFeatures([]);
    expect(routes).toEqual([]);
    expect(settingsSections).toEqual([]);
    expect(services.dependencySummary.getSummary()).toEqual({ checked: false, coreReady: false, outdated: [] });
    expect(services.appUpdates.getInfo()).toBeNull();
    expect(services.UpdateBanner).toBeNull();
    expect(services.transcribeList).toBeNull();
    expect(services.modelLabel("large-v3")).toBe("large-v3");
  });

  test("routes, sections and services are gathered in the order of the list", () => {
    const addPath = async () => {};
    const features: Feature[] = [
      { name: "a", routes: [screen("/a")], settingsSections: [section("A")], services: { transcribeList: { addPath } } },
      { name: "b", routes: [screen("/b")], settingsSections: [section("B1"), section("B2")], services: { modelLabel: (m) => m.toUpperCase() } },
    ];
    const { routes, settingsSections, services } = composeFeatures(features);
    expect(routes.map((route) => route.path)).toEqual(["/a", "/b"]);
    expect(settingsSections.map((s) => s.title)).toEqual(["A", "B1", "B2"]);
    expect(services.transcribeList?.addPath).toBe(addPath);
    expect(services.modelLabel("base")).toBe("BASE");
  });

  test.each<[string, Feature[], string]>([
    ["a screen path", [{ name: "a", routes: [screen("/x")] }, { name: "b", routes: [screen("/x")] }], "The screen /x is contributed by both a and b."],
    ["a service", [{ name: "a", services: { extractList: null } }, { name: "b", services: { extractList: null } }], "The service extractList is contributed by both a and b."],
  ])("%s claimed by two features is refused", (_, features, message) => {
    expect(() => composeFeatures(features)).toThrow(message);
  });
});

describe("the screen table", () => {
  test("a feature's screen takes the place of the placeholder on its path", () => {
    const routes = screenRoutes([screen("/youtube", "YouTube Transcript")]);
    const youtube = routes.filter((route) => route.path === "/youtube");
    expect(youtube).toEqual([screen("/youtube", "YouTube Transcript")]);
  });

  test("the shell's own screens are always there, and the dubbing screens come only from their features", () => {
    const paths = screenRoutes([]).map((route) => route.path);
    expect(paths).toEqual(expect.arrayContaining(["/", "/settings/general", "/settings/about"]));
    expect(paths).not.toContain("/dubbing/:projectId");
  });

  test("a feature cannot replace one of the shell's own screens", () => {
    expect(() => screenRoutes([screen("/settings/about")])).toThrow("The screen /settings/about belongs to the shell; a feature cannot replace it.");
  });
});
