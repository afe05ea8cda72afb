// What the media folder contributes to the application: the YouTube Transcript screen, and the
// entry point of the Transcribe list for videos the operating system asks the program to open.
import { lazyScreen } from "../shell/lazyScreen";
import type { Feature } from "../shell/featureRegistry";
import { scanIntoList } from "./mediaFileList";
import { transcribeMediaList } from "./mediaLists";

export const mediaFeature: Feature = {
  name: "media",
  routes: [
    { path: "/youtube", title: "YouTube Transcript", nav: "dashboard", element: lazyScreen(() => import("./youtube/YouTubeTranscriptScreen").then((m) => m.YouTubeTranscriptScreen)) },
  ],
  services: {
    transcribeList: { addPath: (path) => scanIntoList(transcribeMediaList, path) },
  },
};
