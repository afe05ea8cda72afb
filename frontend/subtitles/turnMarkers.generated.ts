// Generated from the back end's clean-up engine; do not edit.
// Regenerate with: build/quillora-cli --turn-markers-ts > frontend/subtitles/turnMarkers.generated.ts
// A test of the back end fails when this file and the engine differ.

/** A line that starts with one of these (after white space) opens a speaker's turn... */
export const TURN_MARKERS: readonly string[] = ["-","–","—"];

/** ...unless it starts with one of these. */
export const NOT_TURN_STARTS: readonly string[] = ["--"];
