// The composition of the application: every feature folder that contributes to the page, in
// the order their sections appear on the General settings page. This is the one place that
// knows every feature; the shell reads what they contribute through shell/featureRegistry.
// A new feature exports a `Feature` from its folder's feature.ts(x) and is added here.
import { dependenciesFeature } from "../dependencies/feature";
import { dubbingFeature } from "../dubbing/feature";
import { extractSyncEmbedFeature } from "../extract-sync-embed/feature";
import { mediaFeature } from "../media/feature";
import type { Feature } from "../shell/featureRegistry";
import { subtitlesFeature } from "../subtitles/feature";
import { transcribeFeature } from "../transcribe/feature";
import { voicesFeature } from "../voices/feature";
import { workflowsFeature } from "../workflows/feature";

export const FEATURES: readonly Feature[] = [dependenciesFeature, transcribeFeature, subtitlesFeature, extractSyncEmbedFeature, mediaFeature, workflowsFeature, dubbingFeature, voicesFeature];
