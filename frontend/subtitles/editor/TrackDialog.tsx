// "Select subtitle track": the subtitles the video offers, one button each; closing it leaves
// the document as it is, to be written from scratch.
import { Button, Modal } from "../../shell/kit";
import { useStore } from "../../shell/store";
import { TRACK_DIALOG, type EditorTracks } from "./editorTracks";

export function TrackDialog({ tracks }: { tracks: EditorTracks }) {
  const { offered, dialogOpen } = useStore(tracks);
  return (
    <Modal
      open={dialogOpen}
      onClose={tracks.closeDialog}
      title={TRACK_DIALOG.title}
      description={TRACK_DIALOG.text}
      size="md"
      hideClose
      footer={
        <Button variant="secondary" onClick={tracks.closeDialog}>
          {TRACK_DIALOG.skip}
        </Button>
      }
    >
      <ul className="flex flex-col gap-1.5">
        {offered.map((source) => (
          <li key={source.id}>
            <Button className="w-full justify-start" icon={source.type === "embedded" ? "subtitles" : "description"} onClick={() => void tracks.loadTrack(source)}>
              {source.label}
            </Button>
          </li>
        ))}
      </ul>
    </Modal>
  );
}
