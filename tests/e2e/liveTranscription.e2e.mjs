// End-to-end test of the Microphone mode of the Transcribe screen in the real program under
// Xvfb: WebKit's own stand-in capture devices (turned on in automation mode only) feed the
// live session, the real back end writes each phrase to a WAV file and runs the fake
// whisper.cpp program on it. Screenshots of listening and of the result, at 1280 x 900 and
// 1024 x 768, go to test-output/screenshots/.
//
//   node tests/e2e/liveTranscription.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { check, createSuite, fakes, installTranscriptionTools, settledScreenshot, withProgram } from './harness.mjs';

const suite = createSuite('live-transcription', {
  env: { QUILLORA_FAKE_SCENARIO: 'normal', QUILLORA_FAKE_TEXT: ' Hello from the microphone.' },
});
const { appData, env, test, work } = suite;
env.QUILLORA_FAKE_LOG = join(work, 'fakes.log');

const SCREEN_READY = `
  const h1 = document.querySelector('h1');
  return typeof window.__quilloraEvent === 'function' && !!h1 && h1.textContent === 'Transcribe';`;

function clickButton(session, label) {
  return session.execute(
    `const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim().endsWith(arguments[0]) && !b.disabled);
     if (!button) return false;
     button.click();
     return true;`,
    [label],
  );
}

// The transcript's rows: their start time and text.
function transcript(session) {
  return session.execute(`
    const list = document.querySelector('ol[aria-label="Transcript"]');
    return list ? [...list.querySelectorAll('li')].map((li) => ({ time: li.children[0].textContent, text: li.children[1].textContent })) : [];`);
}

const seconds = (time) => time.split(':').reduce((total, part) => total * 60 + Number(part), 0);

function whisperRuns() {
  const log = join(work, 'fakes.log');
  if (!existsSync(log)) return [];
  return readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line))
    .filter((entry) => entry.tool === 'whisper' && entry.event === 'start');
}

async function listenFor(session, ms) {
  check(await clickButton(session, 'listening'), 'no enabled start button');
  try {
    await session.waitFor(`return document.body.innerText.includes('Listening ·');`, { what: 'the listening meter' });
  } catch (error) {
    const text = await session.execute('return document.body.innerText;');
    throw new Error(`${error.message}; the page reads: ${text.slice(0, 600)}`);
  }
  // The meter's clock counts the audio taken in ("Listening · m:ss"), so on a busy machine the
  // session still holds that much sound.
  const clock = `const shown = /Listening · (\\d+):(\\d\\d)/.exec(document.body.innerText);
    return shown ? Number(shown[1]) * 60 + Number(shown[2]) : -1;`;
  const from = await session.execute(clock);
  const until = from + Math.ceil(ms / 1000);
  await session.waitFor(`return (() => { ${clock} })() >= ${until};`, {
    what: `the listening clock at ${until} s`,
    detail: async () => `it shows ${await session.execute(clock)} s`,
  });
}

async function stopAndWait(session, rows) {
  check(await clickButton(session, 'Stop'), 'no Stop button');
  await session.waitFor(
    `const list = document.querySelector('ol[aria-label="Transcript"]');
     const idle = [...document.querySelectorAll('button')].some((b) => b.textContent.trim().endsWith('Continue listening'));
     return idle && !!list && list.querySelectorAll('li').length >= ${rows};`,
    { what: `${rows} transcript row(s) after Stop`, timeoutMs: 30000 },
  );
}

await suite.finish(async () => {
  check(existsSync(join(fakes, 'fake-whisper')), `no fake whisper.cpp program in ${fakes}`);
  installTranscriptionTools(appData);
  await withProgram(suite, async (session) => {
    await test('the Microphone mode is ready with the installed model and the default microphone', async () => {
      await session.setWindowRect({ width: 1280, height: 900 });
      await session.navigate('quillora://app/transcribe');
      await session.waitFor(SCREEN_READY, { what: 'the Transcribe screen' });
      check(await clickButton(session, 'Microphone'), 'no Microphone mode button');
      await session.waitFor(
        `const s = document.querySelector('[data-testid="footer-status"]'); return !!s && s.textContent === 'Ready';`,
        { what: 'the status Ready', timeoutMs: 10000 },
      );
      const text = await session.execute('return document.body.innerText;');
      check(text.includes('Transcribe your voice as you speak'), 'the empty state is not shown');
      check(text.includes('Recommended for live:'), 'no recommendation');
      const model = await session.execute(`return document.querySelector('select[aria-label="Speech model"]').value;`);
      check(model === 'base', `model ${model}`);
      await settledScreenshot(session, 'live-ready-1280x900.png');
    });

    let first = [];
    await test('Start listening, about 3 s, Stop: a segment with the fake text and its start time', async () => {
      await listenFor(session, 3000);
      await settledScreenshot(session, 'live-listening-1280x900.png');
      await stopAndWait(session, 1);
      first = await transcript(session);
      check(first.length >= 1, 'no segment');
      check(first.every((row) => row.text === 'Hello from the microphone.'), `segments ${JSON.stringify(first)}`);
      check(/^\d\d:\d\d:\d\d$/.test(first[0].time), `start time ${first[0].time}`);
      const runs = whisperRuns();
      check(runs.length >= 1 && runs[0].args.includes('-nt'), `whisper runs ${JSON.stringify(runs.map((r) => r.args))}`);
      await settledScreenshot(session, 'live-result-1280x900.png');
    });

    await test('Continue listening and Stop again: a later start time', async () => {
      await listenFor(session, 2500);
      await stopAndWait(session, first.length + 1);
      const rows = await transcript(session);
      const later = rows.slice(first.length);
      check(later.length >= 1, `rows ${JSON.stringify(rows)}`);
      check(seconds(later[0].time) >= 3, `the second session starts at ${later[0].time}`);
      await session.setWindowRect({ width: 1024, height: 768 });
      await settledScreenshot(session, 'live-result-1024x768.png');
      await session.setWindowRect({ width: 1280, height: 900 });
    });

    await test('Clear empties the transcript', async () => {
      check(await clickButton(session, 'Clear'), 'no Clear button');
      await session.waitFor(`return document.body.innerText.includes('Transcribe your voice as you speak');`, { what: 'the empty state' });
      const rows = await transcript(session);
      check(rows.length === 0, `rows after Clear ${JSON.stringify(rows)}`);
      const start = await session.execute(`return [...document.querySelectorAll('button')].some((b) => b.textContent.trim().endsWith('Start listening'));`);
      check(start, 'the start button does not read Start listening');
      await settledScreenshot(session, 'live-cleared-1024x768.png');
    });
  }, { ready: null });
});
