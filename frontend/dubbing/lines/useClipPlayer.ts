// One audio element that plays a clip (a line's original, its dub, a voice sample) under a
// key, from a point to an optional end; starting another key stops the one before.
import { useCallback, useEffect, useRef, useState } from "react";
import { localFileUrl } from "../../shell/bridge/pageServices";

export const PLAYBACK_ERROR = "This audio could not be played.";

/** The media element's ready state once its length and size are known. */
const HAVE_METADATA = 1;

export interface ClipRange {
  startSec: number;
  endSec: number;
}

export interface ClipPlayer {
  playing: string | null;
  error: string | null;
  play: (key: string, path: string, range?: ClipRange | null, rate?: number) => void;
  stop: () => void;
}

export function useClipPlayer(): ClipPlayer {
  const audio = useRef<HTMLAudioElement | null>(null);
  const watch = useRef<number | null>(null);
  const [playing, setPlaying] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  const cancelWatch = useCallback(() => {
    if (watch.current !== null) cancelAnimationFrame(watch.current);
    watch.current = null;
  }, []);

  const fail = useCallback(() => {
    cancelWatch();
    setPlaying(null);
    setError(PLAYBACK_ERROR);
  }, [cancelWatch]);

  const element = useCallback((): HTMLAudioElement => {
    if (audio.current) return audio.current;
    const created = new Audio();
    created.addEventListener("ended", () => {
      cancelWatch();
      setPlaying(null);
    });
    created.addEventListener("error", fail);
    audio.current = created;
    return created;
  }, [cancelWatch, fail]);

  const stop = useCallback(() => {
    cancelWatch();
    audio.current?.pause();
    setPlaying(null);
  }, [cancelWatch]);

  const play = useCallback(
    (key: string, path: string, range: ClipRange | null = null, rate = 1) => {
      cancelWatch();
      setError(null);
      const media = element();
      media.pause();
      setPlaying(null);
      const source = localFileUrl(path);
      if (media.src !== source) media.src = source;
      media.playbackRate = rate;
      const start = () => {
        media.currentTime = range?.startSec ?? 0;
        media.play().then(
          () => {
            setPlaying(key);
            if (!range) return;
            const check = () => {
              if (media.currentTime >= range.endSec) {
                media.pause();
                watch.current = null;
                setPlaying(null);
                return;
              }
              watch.current = requestAnimationFrame(check);
            };
            watch.current = requestAnimationFrame(check);
          },
          fail,
        );
      };
      if (media.readyState >= HAVE_METADATA) start();
      else media.addEventListener("loadedmetadata", start, { once: true });
    },
    [cancelWatch, element, fail],
  );

  useEffect(
    () => () => {
      cancelWatch();
      audio.current?.pause();
      audio.current = null;
    },
    [cancelWatch],
  );

  return { playing, error, play, stop };
}
