// The Transcribe feature, put in place when the front end loads.
import { installTranscribeFeature } from "./transcribeFeature";

installTranscribeFeature();
