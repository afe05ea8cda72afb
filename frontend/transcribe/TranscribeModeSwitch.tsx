// The switch in the Transcribe screen's header between transcribing files and the microphone.
import { Button } from "../shell/kit";
import type { TranscribeMode } from "./live/livePanelModel";

const MODES: readonly { mode: TranscribeMode; label: string; icon: string }[] = [
  { mode: "files", label: "Files", icon: "video_file" },
  { mode: "microphone", label: "Microphone", icon: "mic" },
];

export function TranscribeModeSwitch({ mode, onChange }: { mode: TranscribeMode; onChange: (mode: TranscribeMode) => void }) {
  return (
    <div role="group" aria-label="What to transcribe" className="flex items-center gap-1">
      {MODES.map((entry) => (
        <Button
          key={entry.mode}
          size="sm"
          icon={entry.icon}
          variant={entry.mode === mode ? "primary" : "secondary"}
          aria-pressed={entry.mode === mode}
          onClick={() => onChange(entry.mode)}
        >
          {entry.label}
        </Button>
      ))}
    </div>
  );
}
