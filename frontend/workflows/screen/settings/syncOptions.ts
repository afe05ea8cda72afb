// The options of a sync (ffsubsync) as the Sync tool and the workflows' Synchronise step keep
// them, and the offsets the editor offers.

export interface SyncOptions {
  /** Keep the timing scale and only shift. */
  noFixFramerate: boolean;
  /** Golden-section search; only meaningful with framerate correction. */
  useGss: boolean;
  /** auditok voice detection, for low-quality audio. */
  useAuditok: boolean;
  maxOffsetSeconds: number;
}

export const defaultSyncOptions: Readonly<SyncOptions> = Object.freeze({
  noFixFramerate: false,
  useGss: false,
  useAuditok: false,
  maxOffsetSeconds: 60,
});

export const MAX_OFFSET_CHOICES: readonly { seconds: number; label: string }[] = [
  { seconds: 30, label: "30 seconds" },
  { seconds: 60, label: "1 minute — default" },
  { seconds: 120, label: "2 minutes" },
  { seconds: 300, label: "5 minutes" },
  { seconds: 600, label: "10 minutes" },
];
