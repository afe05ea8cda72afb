// End-to-end tests of the Dependencies and Speech Engines screens in the real program under
// Xvfb: Debian's FFmpeg on PATH shows as "from the system", and the app's own copy is
// installed from its card against a loopback server that serves an archive built from
// Debian's ffmpeg and ffprobe with its published digest; the card shows the download's
// progress and ends with the installed version. Screenshots of both screens go
// to test-output/screenshots/.
//
//   node tests/e2e/dependencies.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test and, last, "e2e: N passed, N failed".
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';

import { check, createSuite, shoot, sleep, withProgram } from './harness.mjs';

const ARCHIVE_NAME = 'ffmpeg-master-latest-linux64-gpl.tar.xz';
const ARCHIVE_PATH = `/ffmpeg-builds-latest/${ARCHIVE_NAME}`;
const CHECKSUMS_PATH = '/ffmpeg-builds-latest/checksums.sha256';
// The archive goes out in this many pieces, one every PIECE_DELAY_MS, so the page sees the
// download move.
const PIECES = 10;
const PIECE_DELAY_MS = 300;

const suite = createSuite('dependencies');
const { appData, test, work } = suite;

// The release archive as the FFmpeg build project publishes it for Linux, made from Debian's
// own programs, with the checksum list that names its digest.
function buildArchive() {
  const top = join(work, 'archive', 'ffmpeg-master-latest-linux64-gpl');
  mkdirSync(join(top, 'bin'), { recursive: true });
  copyFileSync('/usr/bin/ffmpeg', join(top, 'bin', 'ffmpeg'));
  copyFileSync('/usr/bin/ffprobe', join(top, 'bin', 'ffprobe'));
  writeFileSync(join(top, 'LICENSE.txt'), 'GPL');
  const archive = join(work, ARCHIVE_NAME);
  execFileSync('tar', ['-cJf', archive, '-C', join(work, 'archive'), 'ffmpeg-master-latest-linux64-gpl']);
  const bytes = readFileSync(archive);
  const sha256 = createHash('sha256').update(bytes).digest('hex');
  return { bytes, checksums: `${'0'.repeat(64)}  ffmpeg-master-latest-win64-gpl.zip\n${sha256}  ${ARCHIVE_NAME}\n` };
}

// Serves the archive slowly and the checksum list; every other path is 404.
function startServer({ bytes, checksums }) {
  const server = createServer(async (request, response) => {
    if (request.url === CHECKSUMS_PATH) {
      response.writeHead(200, { 'content-type': 'text/plain', 'content-length': Buffer.byteLength(checksums) });
      response.end(checksums);
      return;
    }
    if (request.url === ARCHIVE_PATH) {
      response.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': bytes.length });
      const piece = Math.ceil(bytes.length / PIECES);
      for (let start = 0; start < bytes.length && !response.destroyed; start += piece) {
        response.write(bytes.subarray(start, start + piece));
        await sleep(PIECE_DELAY_MS);
      }
      response.end();
      return;
    }
    response.writeHead(404, { 'content-type': 'text/plain' });
    response.end('not found');
  });
  return new Promise((resolveServer) => server.listen(0, '127.0.0.1', () => resolveServer(server)));
}

function ffmpegVersion() {
  const first = execFileSync('/usr/bin/ffmpeg', ['-version']).toString().split('\n')[0];
  return first.split(/\s+/)[2];
}

const FFMPEG_CARD = `document.querySelector('[data-testid="dependency-ffmpeg"]')`;

// Records every percentage and message the FFmpeg card's progress bar shows, from now on.
const WATCH_PROGRESS = `
  window.__ffmpegProgress = [];
  const note = () => {
    const card = ${FFMPEG_CARD};
    const bar = card && card.querySelector('[role=progressbar]');
    if (!bar) return;
    const value = Number(bar.getAttribute('aria-valuenow'));
    const label = bar.parentElement.querySelector('.truncate');
    const entry = { value, message: label ? label.textContent : '' };
    const last = window.__ffmpegProgress[window.__ffmpegProgress.length - 1];
    if (!last || last.value !== entry.value || last.message !== entry.message) window.__ffmpegProgress.push(entry);
  };
  new MutationObserver(note).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  return true;`;

function clickButton(session, cardSelector, label) {
  return session.execute(
    `const card = ${cardSelector};
     // A button's text without its icon's name.
     const label = (b) => [...b.childNodes].filter((n) => !(n.getAttribute && n.getAttribute('aria-hidden'))).map((n) => n.textContent).join('').trim();
     const button = card && [...card.querySelectorAll('button')].find((b) => label(b) === arguments[0]);
     if (!button || button.disabled) return false;
     button.click();
     return true;`,
    [label],
  );
}

await suite.finish(async () => {
  const server = await startServer(buildArchive());
  const env = { ...suite.env, QUILLORA_ENDPOINTS_BASE: `http://127.0.0.1:${server.address().port}` };
  try {
    await withProgram({ ...suite, env }, async (session) => {
      await session.execute(`localStorage.setItem('darkMode', 'false'); return true;`);

      await test('the Dependencies screen lists the tools: Debian\'s FFmpeg from the system, nothing of its own yet', async () => {
        await session.navigate('quillora://app/settings');
        await session.waitFor(`return document.body.innerText.includes('Missing: Whisper.cpp') && document.body.innerText.includes(arguments[0]);`.replace('arguments[0]', JSON.stringify(join(appData, 'binaries'))), {
          what: 'the first status check and the binaries folder',
        });
        const page = await session.execute('return document.body.innerText;');
        for (const label of ['External tools the app downloads and manages for you', 'Setup required', 'Storage location', 'The CPU build will be installed.']) {
          check(page.includes(label), `"${label}" not shown`);
        }
        // The version comes with the detailed check, a moment after the first.
        await session.waitFor(`return ${FFMPEG_CARD}.innerText.includes(arguments[0]);`.replace('arguments[0]', JSON.stringify(`${ffmpegVersion()} · from the system`)), {
          what: "the FFmpeg card with the system's version",
        });
        const ffmpeg = await session.execute(`return ${FFMPEG_CARD}.innerText;`);
        check(/Uses \/\S*\/ffmpeg from the system\./.test(ffmpeg) && ffmpeg.includes('Install own copy'), `FFmpeg card: ${ffmpeg}`);
        check(!ffmpeg.includes('Reinstall'), `FFmpeg card offers a reinstall of the system's program: ${ffmpeg}`);
      });

      await test('installing FFmpeg\'s own copy shows its progress and ends with the version shown, no longer from the system', async () => {
        await session.execute(WATCH_PROGRESS);
        check(await clickButton(session, FFMPEG_CARD, 'Install own copy'), 'no enabled "Install own copy" on the FFmpeg card');
        await session.waitFor(`return (window.__ffmpegProgress || []).some((p) => p.value > 0 && p.value < 100 && p.message.startsWith('Downloading ffmpeg'));`, {
          what: 'byte progress on the FFmpeg card',
          timeoutMs: 20000,
        });
        await shoot(session, 'dependencies-installing.png');
        const version = ffmpegVersion();
        await session.waitFor(
          `const card = ${FFMPEG_CARD};
           return !card.querySelector('[role=progressbar]') && card.innerText.includes(arguments[0]) && card.innerText.includes('Reinstall') &&
             !card.innerText.includes('from the system');`.replace('arguments[0]', JSON.stringify(version)),
          { what: `the FFmpeg card with version ${version}`, timeoutMs: 60000 },
        );
        const seen = await session.execute('return window.__ffmpegProgress;');
        const downloading = seen.filter((p) => p.message.startsWith('Downloading ffmpeg'));
        check(downloading.length >= 2, `too few download steps seen: ${JSON.stringify(seen)}`);
        for (let i = 1; i < downloading.length; i++) check(downloading[i].value >= downloading[i - 1].value, `progress went back: ${JSON.stringify(seen)}`);
        const card = await session.execute(`return ${FFMPEG_CARD}.innerText;`);
        check(!/failed/i.test(card), `the card shows a failure: ${card}`);
        check(existsSync(join(appData, 'binaries', 'ffmpeg', 'ffprobe')), 'ffprobe is not in the install folder');
        await session.waitFor(`return document.body.innerText.includes('Missing: Whisper.cpp');`, { what: 'the footer, still waiting for whisper.cpp' });
        await session.execute(`document.querySelector('main').scrollTop = 0; return true;`);
        await shoot(session, 'dependencies-screen.png');
      });

      await test('the Speech Engines screen shows the engines and what is missing', async () => {
        await session.navigate('quillora://app/settings/transcription');
        await session.waitFor(`return !!document.querySelector('[data-testid="engine-whisper"]') && document.body.innerText.includes('Models directory');`, {
          what: 'the Speech Engines screen',
        });
        const page = await session.execute('return document.body.innerText;');
        // Section titles are set in capitals by the style sheet.
        for (const label of ['What turns speech into subtitles', 'Setup required', 'Qwen3-ASR', 'Parakeet', 'Whisper models', 'Silero VAD', 'No engine installed']) {
          check(page.toLowerCase().includes(label.toLowerCase()), `"${label}" not shown`);
        }
        check(page.includes(join(appData, 'models')), 'the models folder is not shown');
        await shoot(session, 'speech-engines-screen.png');
      });
    });
  } finally {
    server.closeAllConnections();
    server.close();
  }
});
