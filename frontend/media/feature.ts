// What the media folder contributes to the application: the YouTube Transcript and Workflows
// screens, and the entry point of the Transcribe list for videos the operating system asks the
// program to open.
import { createElement } from "react";
import type { Feature } from "../shell/featureRegistry";
import { scanIntoList } from "./mediaFileList";
import { transcribeMediaList } from "./mediaLists";
import { WorkflowsRoute } from "./workflows/WorkflowsRoute";
import { YouTubeTranscriptScreen } from "./youtube/YouTubeTranscriptScreen";

export const mediaFeature: Feature = {
  name: "media",
  routes: [
    { path: "/youtube", title: "YouTube Transcript", nav: "dashboard", element: createElement(YouTubeTranscriptScreen) },
    { path: "/workflows", title: "Workflows", nav: "dashboard", element: createElement(WorkflowsRoute) },
  ],
  services: {
    transcribeList: { addPath: (path) => scanIntoList(transcribeMediaList, path) },
  },
};
