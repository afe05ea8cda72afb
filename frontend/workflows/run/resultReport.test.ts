import { describe, expect, it } from "vitest";
import { createActionRegistry } from "../actions";
import {
  buildResultReport,
  csvCell,
  reportCsv,
  reportFormatOf,
  reportJson,
  reportText,
  type ResultReport,
} from "./resultReport";
import { LECTURE_WORKFLOW, lectureRun, testJob, testSnapshot, testTask } from "../screen/resultsTestRun";
import type { RunSnapshot } from "./runTypes";
import type { WorkflowDefinition } from "../model/types";

const registry = createActionRegistry();

function reportOf(snapshot: RunSnapshot, values = new Map(), definition: WorkflowDefinition = LECTURE_WORKFLOW): ResultReport {
  return buildResultReport({ snapshot, definition, registry, valueOf: (jobKey, nodeId) => values.get(`${jobKey}|${nodeId}`) });
}

function lectureReport(): ResultReport {
  const { snapshot, values } = lectureRun();
  return reportOf(snapshot, values);
}

const EXPECTED_JSON = `{
  "workflow": "Lecture subtitles",
  "status": "completed-with-errors",
  "startedAt": "2026-03-01T09:30:00.000Z",
  "finishedAt": "2026-03-01T09:31:35.000Z",
  "files": [
    {
      "file": "talk.mkv",
      "path": "/videos/talk.mkv",
      "status": "succeeded",
      "steps": [
        {
          "step": "Video or audio files",
          "status": "succeeded",
          "found": {
            "media": {
              "type": "media-file",
              "path": "/videos/talk.mkv"
            }
          }
        },
        {
          "step": "Inspect media",
          "status": "succeeded",
          "summary": "2 audio tracks, 2 subtitle tracks",
          "found": {
            "info": {
              "type": "media-info",
              "path": "/videos/talk.mkv",
              "container": "matroska,webm",
              "durationSeconds": 754.6,
              "videoStreams": 1,
              "audioTracks": [
                {
                  "track": 1,
                  "language": "eng",
                  "codec": "aac",
                  "channels": 2,
                  "default": true,
                  "title": "Main"
                },
                {
                  "track": 2,
                  "language": "deu",
                  "codec": "ac3",
                  "channels": 6,
                  "default": false,
                  "title": null
                }
              ],
              "subtitleTracks": [
                {
                  "index": 3,
                  "language": "eng",
                  "codec": "subrip",
                  "title": "SDH",
                  "embedded": true
                },
                {
                  "index": 0,
                  "language": "nl",
                  "codec": "srt",
                  "title": null,
                  "embedded": false
                }
              ]
            }
          }
        },
        {
          "step": "Speech to text",
          "status": "succeeded",
          "summary": "2 subtitles",
          "found": {
            "subtitles": {
              "type": "subtitles",
              "subtitles": 2,
              "language": "en",
              "origin": "transcription",
              "translatedFrom": null
            }
          }
        },
        {
          "step": "Export",
          "status": "succeeded",
          "summary": "Left as it was",
          "found": {
            "saved": {
              "type": "output-file",
              "path": "/videos/talk.srt",
              "kind": "subtitles",
              "skipped": true,
              "replaced": false
            }
          }
        }
      ]
    },
    {
      "file": "interview, part 2.mkv",
      "path": "/videos/interview, part 2.mkv",
      "status": "failed",
      "steps": [
        {
          "step": "Video or audio files",
          "status": "succeeded",
          "found": {
            "media": {
              "type": "media-file",
              "path": "/videos/interview, part 2.mkv"
            }
          }
        },
        {
          "step": "Inspect media",
          "status": "failed",
          "error": "ffprobe could not read the file"
        },
        {
          "step": "Speech to text",
          "status": "succeeded",
          "summary": "3 subtitles",
          "found": {
            "subtitles": {
              "type": "subtitles",
              "subtitles": 3,
              "language": "und",
              "origin": "translation",
              "translatedFrom": "de"
            }
          }
        },
        {
          "step": "Export",
          "status": "succeeded",
          "summary": "Saved",
          "found": {
            "saved": {
              "type": "output-file",
              "path": "/videos/interview, part 2.srt",
              "kind": "subtitles",
              "skipped": false,
              "replaced": false
            }
          }
        }
      ]
    }
  ],
  "saved": [
    {
      "file": "talk.mkv",
      "step": "Export",
      "path": "/videos/talk.srt",
      "skipped": true
    },
    {
      "file": "interview, part 2.mkv",
      "step": "Export",
      "path": "/videos/interview, part 2.srt",
      "skipped": false
    }
  ]
}
`;

const EXPECTED_CSV = [
  "file,path,file status,step,step status,summary,error,found",
  `talk.mkv,/videos/talk.mkv,succeeded,Video or audio files,succeeded,,,"{""media"":{""type"":""media-file"",""path"":""/videos/talk.mkv""}}"`,
  `talk.mkv,/videos/talk.mkv,succeeded,Inspect media,succeeded,"2 audio tracks, 2 subtitle tracks",,"{""info"":{""type"":""media-info"",""path"":""/videos/talk.mkv"",""container"":""matroska,webm"",""durationSeconds"":754.6,""videoStreams"":1,""audioTracks"":[{""track"":1,""language"":""eng"",""codec"":""aac"",""channels"":2,""default"":true,""title"":""Main""},{""track"":2,""language"":""deu"",""codec"":""ac3"",""channels"":6,""default"":false,""title"":null}],""subtitleTracks"":[{""index"":3,""language"":""eng"",""codec"":""subrip"",""title"":""SDH"",""embedded"":true},{""index"":0,""language"":""nl"",""codec"":""srt"",""title"":null,""embedded"":false}]}}"`,
  `talk.mkv,/videos/talk.mkv,succeeded,Speech to text,succeeded,2 subtitles,,"{""subtitles"":{""type"":""subtitles"",""subtitles"":2,""language"":""en"",""origin"":""transcription"",""translatedFrom"":null}}"`,
  `talk.mkv,/videos/talk.mkv,succeeded,Export,succeeded,Left as it was,,"{""saved"":{""type"":""output-file"",""path"":""/videos/talk.srt"",""kind"":""subtitles"",""skipped"":true,""replaced"":false}}"`,
  `"interview, part 2.mkv","/videos/interview, part 2.mkv",failed,Video or audio files,succeeded,,,"{""media"":{""type"":""media-file"",""path"":""/videos/interview, part 2.mkv""}}"`,
  `"interview, part 2.mkv","/videos/interview, part 2.mkv",failed,Inspect media,failed,,ffprobe could not read the file,`,
  `"interview, part 2.mkv","/videos/interview, part 2.mkv",failed,Speech to text,succeeded,3 subtitles,,"{""subtitles"":{""type"":""subtitles"",""subtitles"":3,""language"":""und"",""origin"":""translation"",""translatedFrom"":""de""}}"`,
  `"interview, part 2.mkv","/videos/interview, part 2.mkv",failed,Export,succeeded,Saved,,"{""saved"":{""type"":""output-file"",""path"":""/videos/interview, part 2.srt"",""kind"":""subtitles"",""skipped"":false,""replaced"":false}}"`,
]
  .map((row) => `${row}\r\n`)
  .join("");

const EXPECTED_TEXT = `Lecture subtitles — completed-with-errors
Started 2026-03-01T09:30:00.000Z, finished 2026-03-01T09:31:35.000Z

talk.mkv (succeeded)
  /videos/talk.mkv
  - Video or audio files: succeeded
      /videos/talk.mkv
  - Inspect media: succeeded — 2 audio tracks, 2 subtitle tracks
      matroska,webm, 755 s
      Audio 1: English, aac, 2 ch, default — Main
      Audio 2: German, ac3, 6 ch
      Subtitles 3: English, SRT — SDH
      Subtitles 0: Dutch, SRT (file)
  - Speech to text: succeeded — 2 subtitles
      2 subtitles, English
  - Export: succeeded — Left as it was
      /videos/talk.srt

interview, part 2.mkv (failed)
  /videos/interview, part 2.mkv
  - Video or audio files: succeeded
      /videos/interview, part 2.mkv
  - Inspect media: failed — ffprobe could not read the file
  - Speech to text: succeeded — 3 subtitles
      3 subtitles, Unknown
  - Export: succeeded — Saved
      /videos/interview, part 2.srt

Saved files
  (left as it was) /videos/talk.srt
  /videos/interview, part 2.srt
`;

describe("the export of a finished run", () => {
  it.each([
    { format: "JSON", write: reportJson, expected: EXPECTED_JSON },
    { format: "CSV", write: reportCsv, expected: EXPECTED_CSV },
    { format: "text", write: reportText, expected: EXPECTED_TEXT },
  ])("writes the $format expected for two files", ({ write, expected }) => {
    expect(write(lectureReport())).toBe(expected);
  });
});

describe("buildResultReport", () => {
  it("leaves out the finish time of a run still going, and what a step did not keep", () => {
    const snapshot = testSnapshot(
      [
        testJob(1, "/v/a.mkv", "running", [
          testTask("in", "succeeded"),
          testTask("info", "succeeded", { summary: "Nothing kept" }),
          testTask("tr", "running", { message: "Transcribing 40%" }),
          testTask("ex", "pending"),
        ]),
      ],
      { status: "running", finishedAt: null },
    );
    const report = reportOf(snapshot);
    expect(Object.keys(report)).toEqual(["workflow", "status", "startedAt", "files", "saved"]);
    expect(report.files[0].steps).toEqual([
      { step: "Video or audio files", status: "succeeded" },
      { step: "Inspect media", status: "succeeded", summary: "Nothing kept" },
      { step: "Speech to text", status: "running" },
      { step: "Export", status: "pending" },
    ]);
    expect(reportText(report)).toBe(
      "Lecture subtitles — running\nStarted 2026-03-01T09:30:00.000Z\n\na.mkv (running)\n  /v/a.mkv\n" +
        "  - Video or audio files: succeeded\n  - Inspect media: succeeded — Nothing kept\n  - Speech to text: running\n  - Export: pending\n\n",
    );
  });

  it("lists a file's steps in step order, only those it has, and names a step of a missing action by its id", () => {
    const definition: WorkflowDefinition = {
      ...LECTURE_WORKFLOW,
      nodes: [{ id: "old", type: "retired.action", version: 1, position: { x: 0, y: 0 }, config: {} }, ...LECTURE_WORKFLOW.nodes],
      connections: [...LECTURE_WORKFLOW.connections, { id: "c4", source: "ex", sourcePort: "saved", target: "old", targetPort: "x" }],
    };
    const job = testJob(1, "/v/a.mkv", "failed", [
      testTask("old", "skipped", { skippedBecause: "Export failed." }),
      testTask("ex", "failed", { error: "Disk full" }),
      testTask("in", "succeeded"),
      testTask("tr", "succeeded", { summary: "1 subtitle" }),
    ]);
    const steps = reportOf(testSnapshot([job]), new Map(), definition).files[0].steps.map((step) => step.step);
    expect(steps).toEqual(["Video or audio files", "Speech to text", "Export", "old"]);
  });

  it("gives a failed step's values no place in found, even when it kept some", () => {
    const job = testJob(1, "/v/a.mkv", "failed", [testTask("in", "failed", { error: "Gone" })]);
    const values = new Map([[`${job.key}|in`, { media: { type: "media-file", path: "/v/a.mkv", name: "a.mkv" } }]]);
    expect(reportOf(testSnapshot([job]), values).files[0].steps).toEqual([{ step: "Video or audio files", status: "failed", error: "Gone" }]);
  });
});

describe("CSV cells", () => {
  it.each<{ value: unknown; cell: string }>([
    { value: "=1+1", cell: "'=1+1" },
    { value: "+31 6 1234", cell: "'+31 6 1234" },
    { value: "-2", cell: "'-2" },
    { value: "@SUM(A1)", cell: "'@SUM(A1)" },
    { value: "\tcmd", cell: "'\tcmd" },
    { value: "\rcmd", cell: "\"'\rcmd\"" },
    { value: "a =1", cell: "a =1" },
    { value: "a, b", cell: '"a, b"' },
    { value: 'say "hi"', cell: '"say ""hi"""' },
    { value: "two\nlines", cell: '"two\nlines"' },
    { value: '=HYPERLINK("x")', cell: `"'=HYPERLINK(""x"")"` },
    { value: null, cell: "" },
    { value: undefined, cell: "" },
    { value: "", cell: "" },
    { value: 12, cell: "12" },
    { value: -1, cell: "'-1" },
    { value: true, cell: "true" },
    { value: { a: 1 }, cell: '"{""a"":1}"' },
  ])("$value → $cell", ({ value, cell }) => {
    expect(csvCell(value)).toBe(cell);
  });

  it("guards file names that would run as formulas, and ends every row with CR LF", () => {
    const snapshot = testSnapshot([
      testJob(1, '/v/=HYPERLINK("x").mkv', "succeeded", [testTask("in", "succeeded")]),
      testJob(2, "/v/@cmd.srt", "failed", [testTask("in", "failed", { error: "Line one\nline two" })]),
    ]);
    const csv = reportCsv(reportOf(snapshot));
    const rows = csv.split("\r\n");
    expect(rows.at(-1)).toBe("");
    expect(rows.slice(1, -1)).toEqual([
      `"'=HYPERLINK(""x"").mkv","/v/=HYPERLINK(""x"").mkv",succeeded,Video or audio files,succeeded,,,`,
      `'@cmd.srt,/v/@cmd.srt,failed,Video or audio files,failed,,"Line one\nline two",`,
    ]);
  });
});

describe("reportFormatOf", () => {
  it.each([
    { path: "/home/me/results.txt", format: "text" },
    { path: "/home/me/results.TXT", format: "text" },
    { path: "/home/me/results.csv", format: "csv" },
    { path: "/home/me/results.json", format: "json" },
    { path: "/home/me/results", format: "json" },
    { path: "/home/me/results.md", format: "json" },
    { path: "/home/me/csv/results", format: "json" },
  ])("$path → $format", ({ path, format }) => {
    expect(reportFormatOf(path)).toBe(format);
  });
});
