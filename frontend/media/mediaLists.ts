// The media lists that live for the whole page, one per screen that collects videos.
import { MediaFileList } from "./mediaFileList";

/** The Transcribe screen's files; open requests add to it too. */
export const transcribeMediaList = new MediaFileList();

/** The Extract screen's files; its queue keys each track by the file's path. */
export const extractMediaList = new MediaFileList();

/** The Embed screen's files; an embedding that replaces a video rescans it here. */
export const embedMediaList = new MediaFileList();
