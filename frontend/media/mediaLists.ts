// The media lists that live for the whole page, one per screen that collects videos.
import { MediaFileList } from "./mediaFileList";

/** The Transcribe screen's files; open requests add to it too. */
export const transcribeMediaList = new MediaFileList();
