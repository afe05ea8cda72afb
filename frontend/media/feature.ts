// What the media folder contributes to the application: the entry point of the Transcribe
// list for videos the operating system asks the program to open.
import type { Feature } from "../shell/featureRegistry";
import { scanIntoList } from "./mediaFileList";
import { transcribeMediaList } from "./mediaLists";

export const mediaFeature: Feature = {
  name: "media",
  services: {
    transcribeList: { addPath: (path) => scanIntoList(transcribeMediaList, path) },
  },
};
