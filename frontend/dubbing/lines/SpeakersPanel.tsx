// The speakers of a project, one card each, with splitting off the selected lines, reading
// names from a subtitle file and detecting the speakers again.
import { Button } from "../../shell/kit";
import type { SpeakerSummary } from "../views";
import { SpeakerCard, type SpeakerCallbacks } from "./SpeakerCard";

export interface SpeakersPanelProps {
  speakers: readonly SpeakerSummary[];
  playingKey: string | null;
  selectedCount: number;
  filterSpeakerId: string | null;
  busy: boolean;
  callbacks: SpeakerCallbacks;
}

export function SpeakersPanel({ speakers, playingKey, selectedCount, filterSpeakerId, busy, callbacks }: SpeakersPanelProps) {
  return (
    <section className="flex flex-col gap-2" aria-label="Speakers">
      <h2 className="text-xs font-semibold uppercase text-slate-500">Speakers</h2>
      <div className="flex flex-wrap gap-1">
        <Button size="xs" icon="call_split" disabled={selectedCount === 0} onClick={callbacks.onSplitSelected}>
          {selectedCount > 0 ? `Split off ${selectedCount}` : "Split off lines"}
        </Button>
        <Button
          size="xs"
          variant="ghost"
          icon="badge"
          disabled={busy}
          title="Read a subtitle file again: who speaks (name tags like “[GOKU]”), and which lines are signs or songs"
          onClick={callbacks.onNamesFromSubtitles}
        >
          Use subtitle file
        </Button>
        <Button size="xs" variant="ghost" icon="restart_alt" disabled={busy || speakers.length === 0} onClick={callbacks.onDetectAgain}>
          Detect speakers again
        </Button>
      </div>
      {speakers.length === 0 ? (
        <p className="text-sm text-slate-600 dark:text-slate-300">Speakers appear once the dub has found who talks. You can then rename, merge or split them.</p>
      ) : (
        speakers.map((summary) => {
          const id = summary.speaker.id;
          const active = filterSpeakerId === id;
          return (
            <SpeakerCard
              key={id}
              summary={summary}
              others={speakers.filter((other) => other !== summary)}
              playing={playingKey === `ref:${id}`}
              active={active}
              callbacks={callbacks}
              onFilter={() => callbacks.onFilter(active ? null : id)}
            />
          );
        })
      )}
    </section>
  );
}
