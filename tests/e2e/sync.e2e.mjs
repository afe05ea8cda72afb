// End-to-end test of the Sync tool in the real program under Xvfb: a generated subtitle that
// runs 2.5 s early sits beside a generated video with the same name; the tool finds the video,
// offers its audio, runs the sync against the fake ffsubsync (tools/fakes) put on PATH as a
// user's own ffsubsync would be, with Debian's FFmpeg, shows the shifted blocks and saves them;
// ffsubsync's Dependencies card shows it from the system with the version it prints.
// Screenshots go to test-output/screenshots/ (the card and the tool at 1280 x 900 and 1024 x 768).
//
//   node tests/e2e/sync.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test and, last, "e2e: N passed, N failed".
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { bodyText, check, clickOrFail, createSuite, ok, root, shoot, shootBothSizes, withProgram } from './harness.mjs';

const fakeLog = 'fake-ffsubsync.log';
const scenario = 'sync-scenario.json';
const suite = createSuite('sync', { home: true });
const { home, test, work } = suite;

const folder = join(home, 'Films');
const video = join(folder, 'Harbour Tour.mkv');
const subtitle = join(folder, 'Harbour Tour.en.srt');

const LINES = ['Welcome aboard the harbour tour.', 'On the left is the old lighthouse.', 'Please stay seated.'];
const srtOf = (startsMs) =>
  LINES.map((line, i) => `${i + 1}\n${srtTime(startsMs[i])} --> ${srtTime(startsMs[i] + 1500)}\n${line}\n`).join('\n');

function srtTime(ms) {
  const pad = (n, width = 2) => String(n).padStart(width, '0');
  return `${pad(Math.floor(ms / 3600000))}:${pad(Math.floor(ms / 60000) % 60)}:${pad(Math.floor(ms / 1000) % 60)},${pad(ms % 1000, 3)}`;
}

const EARLY = [1000, 3000, 5000];
const SYNCED = EARLY.map((ms) => ms + 2500);

const TOOL_READY = `return !!document.querySelector('h1') && [...document.querySelectorAll('button')].some((b) => b.textContent.endsWith('Open file'));`;
// The fake ffsubsync in a folder of the suite put first on PATH, where a user's own ffsubsync
// is found; the program has no copy of its own.
const systemBin = join(work, 'system-bin');
function installFakeFfsubsync() {
  const fake = join(root, 'build/fakes/fake-ffsubsync');
  check(existsSync(fake), `${fake} is not built`);
  mkdirSync(systemBin, { recursive: true });
  const target = join(systemBin, 'ffsubsync');
  copyFileSync(fake, target);
  chmodSync(target, 0o755);
}
const card = (id) => `document.querySelector('[data-testid="dependency-${id}"]')`;

function makeVideo() {
  execFileSync('ffmpeg', [
    '-nostdin', '-v', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc=duration=10:size=320x240:rate=25',
    '-f', 'lavfi', '-i', 'sine=frequency=440:duration=10',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', '-metadata:s:a:0', 'language=eng',
    video,
  ]);
}

const fakeRuns = () =>
  existsSync(join(work, fakeLog))
    ? readFileSync(join(work, fakeLog), 'utf8').trim().split('\n').filter(Boolean).map((line) => JSON.parse(line))
    : [];

await suite.finish(async () => {
  mkdirSync(folder, { recursive: true });
  makeVideo();
  writeFileSync(subtitle, srtOf(EARLY));
  installFakeFfsubsync();
  writeFileSync(join(work, scenario), JSON.stringify({
    offset: 2.5,
    stderr: [
      'INFO|ffsubsync|extracting speech segments from reference...\n',
      { pause: 4 },
      'INFO|ffsubsync|computing alignments...\n',
      'INFO|ffsubsync|offset seconds: 2.500\n',
    ],
  }));
  const env = {
    ...suite.env,
    PATH: `${systemBin}:${suite.env.PATH}`,
    QUILLORA_FAKE_SYNC_SCENARIO: join(work, scenario),
    QUILLORA_FAKE_LOG: join(work, fakeLog),
  };

  await withProgram({ ...suite, env }, async (session) => {
    await session.execute(`localStorage.setItem('darkMode', 'false'); return true;`);

    await test("ffsubsync's card shows the one on PATH from the system with the version it prints", async () => {
      await session.navigate('quillora://app/settings');
      await session.waitFor(`return !!${card('ffsubsync')} && ${card('ffsubsync')}.innerText.includes('0.4.25 · from the system');`, {
        what: "ffsubsync's card with its version",
        timeoutMs: 15000,
      });
      const text = await session.execute(`return ${card('ffsubsync')}.innerText;`);
      check(text.includes(`Uses ${join(systemBin, 'ffsubsync')} from the system.`), `the card reads: ${text}`);
      check(!text.includes('Not installable here') && !text.includes('pipx'), `the card still says how to get it: ${text}`);
      await shootBothSizes(session, 'sync-card-from-the-system', ['0.4.25 · from the system'], '[data-testid="dependency-ffsubsync"]');
      check(!existsSync(join(suite.appData, 'binaries/ffsubsync')), 'the program made a copy of its own');
    });

    await test('the subtitle opened in Sync finds the video beside it and offers its audio', async () => {
      await session.navigate('quillora://app/tools/sync');
      await session.waitFor(TOOL_READY, { what: 'the Sync screen' });
      const empty = await bodyText(session);
      for (const sentence of ['Sync', 'Line subtitles up with the video, or with a subtitle that is already in sync', 'No subtitle file open']) {
        check(empty.includes(sentence), `"${sentence}" not shown before a file is open`);
      }
      check(!empty.includes('is not installed'), `the tool says ffsubsync is missing:\n${empty}`);
      await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'open', answer: [subtitle] }] });
      await clickOrFail(session, 'Open file');
      await session.waitFor(`return document.body.innerText.includes('Video: Harbour Tour.mkv');`, { what: 'the video beside the subtitle', timeoutMs: 15000 });
      const text = await bodyText(session);
      for (const sentence of ["The video's audio", 'Other video…', 'Subtitle file…', 'Skip framerate correction', 'Use auditok voice detection', 'Start sync']) {
        check(text.includes(sentence), `"${sentence}" not shown:\n${text}`);
      }
      await shootBothSizes(session, 'sync-tool-ready', ['Start sync', 'Video: Harbour Tour.mkv']);
    });

    await test('"Start sync" runs ffsubsync against the video\'s first audio stream and shows the shifted blocks', async () => {
      await clickOrFail(session, 'Start sync');
      // While ffsubsync reads the video's audio, the stop button carries the percentage and the
      // log's stage is shown beside the bar.
      await session.waitFor(`return [...document.querySelectorAll('button')].some((b) => b.textContent.trim().endsWith('Stop · 15%'));`, {
        what: 'the progress of the run',
        timeoutMs: 15000,
      });
      const running = await bodyText(session);
      check(running.includes('Extracting audio from the video (this is the slow part)...'), `the stage is not shown:\n${running}`);
      await shoot(session, 'sync-tool-running.png');
      await session.waitFor(`return [...document.querySelectorAll('button')].some((b) => b.textContent.trim().endsWith('Sync again') && !b.disabled);`, {
        what: 'the end of the sync',
        timeoutMs: 30000,
      });
      const text = await bodyText(session);
      check(text.includes('3 of 3 change.'), `no "3 of 3 change." in the frame:\n${text}`);
      check(text.includes(srtTime(SYNCED[0]).replace(',', '.')) || text.includes(srtTime(SYNCED[0])), `the shifted start ${srtTime(SYNCED[0])} is not shown:\n${text}`);
      // The dependency check asks for its version; the sync is the run with the work files.
      const starts = fakeRuns().filter((entry) => entry.event === 'start' && entry.args[0] !== '--version');
      check(starts.length === 1, `ffsubsync ran ${starts.length} times`);
      const args = starts[0].args;
      check(args[0] === video, `the reference was ${args[0]}`);
      check(args.join(' ').includes('--reference-stream a:0'), `no "--reference-stream a:0" in ${JSON.stringify(args)}`);
      check(readFileSync(subtitle, 'utf8') === srtOf(EARLY), 'the file changed before Save');
      await shootBothSizes(session, 'sync-tool-result', ['3 of 3 change.', 'Sync again']);
    });

    await test('"Save" writes the synced times into the subtitle', async () => {
      await clickOrFail(session, 'Save');
      await session.waitFor(`return document.body.innerText.includes('3 subtitles changed in Harbour Tour.en.srt.');`, { what: 'the Saved notice' });
      const written = readFileSync(subtitle, 'utf8');
      check(written === srtOf(SYNCED), `the file reads:\n${written}`);
    });
  });
});
