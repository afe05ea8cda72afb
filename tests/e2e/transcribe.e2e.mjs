// End-to-end tests of the Transcribe screen in the real program under Xvfb, with Debian's
// ffmpeg and ffprobe and the fake whisper.cpp program installed in a temporary binaries
// folder: a generated clip handed over by a second launch with "--transcribe" is probed,
// transcribed with progress on its card, and saved next to itself. Screenshots go to
// test-output/screenshots/.
//
//   node tests/e2e/transcribe.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// The fake whisper.cpp program is taken from the "fakes" folder beside the program
// (QUILLORA_FAKES overrides it). Prints one line per test and, last, "e2e: N passed, N failed".
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

import { check, createSuite, launchAgain, ok, program, screenshot, settledScreenshot, withProgram, fakes, installTranscriptionTools } from './harness.mjs';

const suite = createSuite('transcribe', {
  env: { QUILLORA_FAKE_SCENARIO: 'normal' },
});
const { appData, env, test, work } = suite;
// The fake programs note what they were run with beside the suite's other files.
env.QUILLORA_FAKE_LOG = join(work, 'fakes.log');
const clip = join(work, 'clips', 'talk.mp4');
const subtitle = join(work, 'clips', 'talk.en.srt');

// A short clip: a plain picture and spoken English from espeak-ng.
function makeClip() {
  mkdirSync(dirname(clip), { recursive: true });
  const speech = join(work, 'speech.wav');
  execFileSync('espeak-ng', ['-w', speech, 'Hello there. This clip is transcribed by the end to end test.']);
  execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=navy:s=160x90:r=10', '-i', speech, '-shortest',
    '-c:v', 'mpeg4', '-c:a', 'aac', '-y', clip]);
}

const SCREEN_READY = `
  const h1 = document.querySelector('h1');
  return typeof window.__quilloraEvent === 'function' && !!h1 && h1.textContent === 'Transcribe';`;

function screenState(session) {
  return session.execute(`
    const select = (name) => document.querySelector('select[aria-label="' + name + '"]');
    const button = [...document.querySelectorAll('button')].find((b) => /(Transcribe|Add to queue) \\(/.test(b.textContent));
    const status = document.querySelector('[data-testid="footer-status"]');
    return {
      path: location.pathname,
      model: select('Speech model') ? select('Speech model').value : null,
      language: select('Language spoken in the video') ? select('Language spoken in the video').value : null,
      button: button ? { text: button.textContent, disabled: button.disabled } : null,
      status: status ? status.textContent : null,
      text: document.body.innerText,
    };`);
}

// A clip's card: the texts inside it and whether it is checked.
function clipCard(session, path = clip) {
  return session.execute(
    `const card = [...document.querySelectorAll('[data-testid="media-file"]')].find((c) => c.dataset.path === arguments[0]);
     if (!card) return null;
     const box = card.querySelector('input[type="checkbox"]');
     return { text: card.innerText, checked: !!box && box.checked };`,
    [path],
  );
}

// Hands the clip to the running program as a second launch with "--transcribe" would, and
// waits until its probe has ended; answers the card's text.
async function handOver(session, runEnv, path) {
  const code = await launchAgain(runEnv, ['--transcribe', path]);
  check(code === 0, `second launch exit code ${code}`);
  return session.waitFor(
    `const card = [...document.querySelectorAll('[data-testid="media-file"]')].find((c) => c.dataset.path === ${JSON.stringify(path)});
     return card && !card.innerText.includes('Reading streams') ? card.innerText : null;`,
    { what: 'the probed clip', timeoutMs: 15000 },
  );
}

function clickTranscribe(session) {
  return session.execute(`[...document.querySelectorAll('button')].find((b) => /Transcribe \\(1\\)$/.test(b.textContent)).click(); return true;`);
}

await suite.finish(async () => {
  check(existsSync(join(fakes, 'fake-whisper')), `no fake whisper.cpp program in ${fakes}`);
  installTranscriptionTools(appData);
  makeClip();
  await withProgram(suite, async (session) => {
    await test('the Transcribe screen finds the tools and the installed model', async () => {
      await session.navigate('quillora://app/transcribe');
      await session.waitFor(SCREEN_READY, { what: 'the Transcribe screen' });
      await session.waitFor(
        `const s = document.querySelector('[data-testid="footer-status"]'); return !!s && s.textContent === 'Ready';`,
        { what: 'the status Ready', timeoutMs: 10000 },
      );
      const state = await screenState(session);
      check(state.model === 'base', `model ${state.model}`);
      check(state.language === 'en', `language ${state.language}`);
      check(state.text.includes('Transcribe speech into subtitles'), 'the empty list is not shown');
      check(!state.text.includes('Required tools missing'), 'FFmpeg is reported missing');
      check(state.button && state.button.disabled && state.button.text.endsWith('Transcribe (0)'), `button ${JSON.stringify(state.button)}`);
      await settledScreenshot(session, 'transcribe-empty.png');
    });

    await test('a clip handed over with --transcribe is transcribed, with progress, into talk.en.srt beside it', async () => {
      const card = await handOver(session, env, clip);
      check(!card.includes('Could not read this file'), `probe failed: ${card}`);
      check((await clipCard(session)).checked, 'the new clip is not checked');

      // Every progress label the card shows is collected as it appears.
      await session.execute(`
        window.__seenProgress = [];
        new MutationObserver(() => {
          for (const m of document.body.innerText.match(/Starting…|Step [12] of 2 — [^\\n]*/g) || []) {
            if (!window.__seenProgress.includes(m)) window.__seenProgress.push(m);
          }
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
        return true;`);
      await clickTranscribe(session);
      try {
        await session.waitFor(`return document.body.innerText.includes('Saved talk.en.srt');`, { what: 'the saved file', timeoutMs: 60000 });
      } catch (error) {
        await screenshot(session, 'transcribe-failed.png');
        throw new Error(`${error.message}; the card reads: ${JSON.stringify((await clipCard(session))?.text)}`);
      }
      const seen = await session.execute('return window.__seenProgress;');
      check(seen.some((label) => label.startsWith('Step ')), `no progress step was shown (${JSON.stringify(seen)})`);
      const state = await screenState(session);
      check(state.text.includes('Transcribed 1 of 1 video'), 'the batch bar does not say the batch finished');
      check(existsSync(subtitle), `${subtitle} was not written`);
      const srt = readFileSync(subtitle, 'utf8');
      check(srt.includes('Hello from the test recogniser.'), `unexpected subtitle text: ${srt.slice(0, 200)}`);
      await settledScreenshot(session, 'transcribe-done.png');
    });

    await test('Add folder lists the videos below the chosen folder; the checked files are transcribed as one batch', async () => {
      const folder = join(work, 'batch');
      mkdirSync(join(folder, 'more'), { recursive: true });
      copyFileSync(clip, join(folder, 'one.mp4'));
      copyFileSync(clip, join(folder, 'more', 'two.mp4'));
      writeFileSync(join(folder, 'notes.txt'), 'not a video');
      await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'open', answer: [folder] }] });
      await session.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent.endsWith('Add folder')).click(); return true;`);
      const added = [join(folder, 'more', 'two.mp4'), join(folder, 'one.mp4')];
      await session.waitFor(
        `const ready = (p) => { const c = document.querySelector('[data-testid="media-file"][data-path=' + JSON.stringify(p) + ']');
                                return !!c && !c.innerText.includes('Reading streams'); };
         return ${JSON.stringify(added)}.every(ready);`,
        { what: 'the two videos of the folder', timeoutMs: 15000 },
      );
      const cards = await session.execute(`return [...document.querySelectorAll('[data-testid="media-file"]')].map((c) => c.dataset.path);`);
      check(cards.length === 3 && !cards.some((path) => path.endsWith('notes.txt')), `cards ${JSON.stringify(cards)}`);
      // The first clip is done already and still checked; the button counts the two new ones and it.
      await session.execute(`[...document.querySelectorAll('button')].find((b) => /Transcribe \\(3\\)$/.test(b.textContent)).click(); return true;`);
      await session.waitFor(`return document.body.innerText.includes('Transcribed 3 of 3 videos');`, { what: 'the finished batch', timeoutMs: 60000 });
      check(existsSync(join(folder, 'one.en.srt')) && existsSync(join(folder, 'more', 'two.en.srt')), 'a subtitle file of the folder is missing');
    });
  }, { ready: null });

  // A second run in which the fake whisper.cpp takes 30 seconds per cue, so the running step
  // can be seen and stopped.
  const slowRuntime = join(work, 'runtime-slow');
  mkdirSync(slowRuntime, { mode: 0o700 });
  const slowEnv = { ...env, XDG_RUNTIME_DIR: slowRuntime, QUILLORA_FAKE_SCENARIO: 'slow' };
  const slowClip = join(work, 'clips', 'slow.mp4');
  copyFileSync(clip, slowClip);
  await withProgram({ ...suite, env: slowEnv }, async (session) => {
    await test('a running transcription shows its step; Stop cancels it and no failure is shown', async () => {
      await session.navigate('quillora://app/transcribe');
      await session.waitFor(SCREEN_READY, { what: 'the Transcribe screen' });
      const card = await handOver(session, slowEnv, slowClip);
      check(!card.includes('Could not read this file'), `probe failed: ${card}`);
      await session.waitFor(`return [...document.querySelectorAll('button')].some((b) => /Transcribe \\(1\\)$/.test(b.textContent) && !b.disabled);`, {
        what: 'the enabled Transcribe button',
      });
      await clickTranscribe(session);
      await session.waitFor(`return document.body.innerText.includes('Step 2 of 2 — Whisper is listening');`, {
        what: 'the transcription step',
        timeoutMs: 20000,
      });
      await settledScreenshot(session, 'transcribe-running.png');
      await session.execute(
        `const card = document.querySelector('[data-testid="media-file"][data-path=' + JSON.stringify(arguments[0]) + ']');
         [...card.querySelectorAll('button')].find((b) => b.textContent.endsWith('Stop')).click(); return true;`,
        [slowClip],
      );
      await session.waitFor(`return !document.body.innerText.includes('Transcribing…');`, { what: 'the end of the job', timeoutMs: 10000 });
      const text = (await clipCard(session, slowClip)).text;
      check(!text.includes('Failed') && !text.includes('Transcription failed') && !text.includes('Saved'), `the card after Stop: ${text}`);
      check(!existsSync(join(work, 'clips', 'slow.en.srt')), 'a subtitle file was written for the stopped clip');
    });
  }, { ready: null });
});
