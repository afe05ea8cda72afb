import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MockBridge, settle } from "../shell/bridge/mockBridge";
import { taskRegistry } from "../shell/taskRegistry";
import { MediaFileList } from "./mediaFileList";
import { scanningPlaceholder, type VideoFile } from "./mediaKinds";
import { MediaFileCard, MediaListEmptyState, MediaListHeader, MediaSearchBox, RemovalDialog } from "./MediaListParts";
import { useMediaFileList } from "./useMediaFileList";

function ready(path: string): VideoFile {
  const entry = scanningPlaceholder(path);
  return { ...entry, info: { ...entry.info, size: 1536 }, status: "ready" };
}

function Harness({ list, removed }: { list: MediaFileList; removed: string[] }) {
  const view = useMediaFileList(list, "extract", (path) => removed.push(path));
  return (
    <div>
      <MediaSearchBox value={view.searchQuery} onChange={view.setSearchQuery} />
      <MediaListHeader title="Files" files={view.filteredFiles} onRemoveAll={view.requestRemoveAll} />
      {view.filteredFiles.map((file) => (
        <MediaFileCard key={file.info.path} file={file} onRemove={() => view.requestRemove(file.info.path)} />
      ))}
      <MediaListEmptyState view={view} icon="input" title="Nothing yet" description="Add videos." />
      <div data-testid="dragging">{String(view.isDragging)}</div>
      <RemovalDialog view={view} />
    </div>
  );
}

let bridge: MockBridge;
let list: MediaFileList;
let removed: string[];
beforeEach(() => {
  bridge = new MockBridge().install();
  bridge.answer("scan_video_file", (args: Record<string, unknown>) => ready(String(args.file_path)));
  list = new MediaFileList();
  removed = [];
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => bridge.uninstall());

const paths = () => screen.queryAllByTestId("media-file").map((card) => card.getAttribute("data-path"));

test("files dropped on the window are scanned in; hovering shows the dragging state", async () => {
  render(<Harness list={list} removed={removed} />);
  await act(async () => settle());
  expect(screen.getByText("Nothing yet")).toBeTruthy();
  act(() => bridge.dropFiles({ type: "enter", paths: [] }));
  expect(screen.getByTestId("dragging").textContent).toBe("true");
  await act(async () => {
    bridge.dropFiles({ type: "drop", paths: ["C:\\clips\\talk.MKV"] });
    await settle();
  });
  expect(screen.getByTestId("dragging").textContent).toBe("false");
  expect(paths()).toEqual(["C:\\clips\\talk.MKV"]);
  expect(screen.getByText("1.5 KB total")).toBeTruthy();
});

test("with a search, Remove all removes only the matching files", async () => {
  for (const path of ["D:\\Talks\\x.mp4", "D:\\Films\\y.mp4", "D:\\Films\\talk.mkv"]) list.addFile(ready(path));
  render(<Harness list={list} removed={removed} />);
  fireEvent.change(screen.getByRole("textbox", { name: "Search files" }), { target: { value: "Talk" } });
  expect(paths()).toEqual(["D:\\Talks\\x.mp4", "D:\\Films\\talk.mkv"]);
  fireEvent.click(screen.getByRole("button", { name: /Remove all/ }));
  expect(removed).toEqual(["D:\\Talks\\x.mp4", "D:\\Films\\talk.mkv"]);
  expect(list.getFiles().map((file) => file.info.path)).toEqual(["D:\\Films\\y.mp4"]);
  expect(screen.getByText("No files match your search")).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: "Clear search" }));
  expect(paths()).toEqual(["D:\\Films\\y.mp4"]);
});

test("a file with a running extraction asks first; Keep it leaves everything as it was", () => {
  list.addFile(ready("/v/a.mkv"));
  taskRegistry.begin("extract:/v/a.mkv:3", "Extracting subtitles from a.mkv");
  try {
    render(<Harness list={list} removed={removed} />);
    fireEvent.click(screen.getByRole("button", { name: "Remove file" }));
    const dialog = within(screen.getByRole("dialog"));
    expect(dialog.getByText("Remove this file?")).toBeTruthy();
    expect(dialog.getByText("Extracting subtitles from a.mkv")).toBeTruthy();
    fireEvent.click(dialog.getByRole("button", { name: "Keep it" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(removed).toEqual([]);
    expect(paths()).toEqual(["/v/a.mkv"]);
  } finally {
    taskRegistry.end("extract:/v/a.mkv:3");
  }
});

test("a failed scan shows the reason without the path in front of it", () => {
  list.addFile({ ...ready("/v/b.mp4"), status: "error", scanError: "ffprobe said:\n/v/b.mp4: Invalid data found when processing input" });
  render(<Harness list={list} removed={removed} />);
  expect(screen.getByText("Could not read this file: Invalid data found when processing input")).toBeTruthy();
});
