// Files the operating system asked the program to open: the page takes the back end's queue
// and sends each request to the screen that handles it.
import { failureText } from "../bridge/bridge";
import { commands } from "../commands";
import type { MediaListTarget } from "../featureRegistry";
import { fileExtension } from "../kit/format";
import type { OpenRequest } from "../wireTypes.generated";

export type { OpenRequest };
export type OpenAction = OpenRequest["action"];

export const VIDEO_EXTENSIONS: ReadonlySet<string> = new Set(["mp4", "mkv", "avi", "mov", "wmv", "flv", "webm", "m4v", "mpg", "mpeg"]);
export const SUBTITLE_EXTENSIONS: ReadonlySet<string> = new Set(["srt", "vtt", "webvtt", "ass", "ssa"]);


export type OpenDecision =
  | { kind: "subtitle"; path: string }
  | { kind: "videos"; screen: "transcribe" | "extract"; paths: string[] };

/** Where one request goes, or null when the page ignores it. */
export function decideOpenRequest(request: OpenRequest): OpenDecision | null {
  const videos = request.paths.filter((path) => VIDEO_EXTENSIONS.has(fileExtension(path)));
  if (request.action === "open") {
    const subtitle = request.paths.find((path) => SUBTITLE_EXTENSIONS.has(fileExtension(path)));
    if (subtitle !== undefined) return { kind: "subtitle", path: subtitle };
    return videos.length > 0 ? { kind: "videos", screen: "transcribe", paths: videos } : null;
  }
  if (request.action === "transcribe" || request.action === "extract") {
    return videos.length > 0 ? { kind: "videos", screen: request.action, paths: videos } : null;
  }
  return null;
}

export interface OpenRouting {
  navigate: (to: string, options?: { state?: unknown }) => void;
  mediaList: (screen: "transcribe" | "extract") => MediaListTarget | null;
}

/** Carries out one decision: the editor for a subtitle, else the screen's list, one video after the other. */
export async function carryOut(decision: OpenDecision, routing: OpenRouting): Promise<void> {
  if (decision.kind === "subtitle") {
    routing.navigate("/edit", { state: { openSubtitle: decision.path } });
    return;
  }
  routing.navigate(`/${decision.screen}`);
  const list = routing.mediaList(decision.screen);
  if (!list) {
    console.error(`[OpenRequests] The ${decision.screen} screen cannot take files in this build; ${decision.paths.length} file(s) not added.`);
    return;
  }
  for (const path of decision.paths) {
    try {
      await list.addPath(path);
    } catch (error) {
      console.error("Failed to scan video file:", failureText(error));
    }
  }
}

/** Takes the queue once and routes each request in order. */
export async function routeOpenRequests(routing: OpenRouting): Promise<void> {
  let requests: OpenRequest[];
  try {
    requests = await commands.take_open_requests();
  } catch (error) {
    console.error("Failed to collect files opened from the OS:", failureText(error));
    return;
  }
  for (const request of Array.isArray(requests) ? requests : []) {
    const decision = decideOpenRequest(request);
    if (decision) await carryOut(decision, routing);
  }
}
