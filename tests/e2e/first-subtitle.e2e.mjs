// End-to-end: a new Linux user's first subtitle, in the real program under Xvfb, on a fresh
// profile with Debian's ffmpeg and ffprobe on PATH. The Transcribe screen raises no
// missing-tools warning and offers no engine that can neither be found installed nor be
// installed here; whisper.cpp is installed from the Dependencies screen (the whisper-cli
// built with the program) and its card ends with its version; the engines this build cannot
// install say why; with a Whisper model (one without weights, which the real whisper-cli
// runs and finds no speech in) a clip is transcribed into a subtitle file beside it.
// Screenshots go to test-output/screenshots/first-subtitle-*.png.
//
//   node tests/e2e/first-subtitle.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test and, last, "e2e: N passed, N failed".
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

import { bodyText, check, createSuite, launchAgain, program, shoot, withProgram } from './harness.mjs';

// whisper.cpp's OpenMP threads wait without spinning: the test machine runs many suites at once.
const suite = createSuite('first-subtitle', { env: { OMP_WAIT_POLICY: 'PASSIVE' } });
const { appData, env, test, work } = suite;
const clip = join(work, 'clips', 'talk.mp4');
const subtitle = join(work, 'clips', 'talk.en.srt');

function makeClip() {
  mkdirSync(dirname(clip), { recursive: true });
  const speech = join(work, 'speech.wav');
  execFileSync('espeak-ng', ['-w', speech, 'This is the first subtitle of a new user.']);
  execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=teal:s=160x90:r=10', '-i', speech, '-shortest',
    '-c:v', 'mpeg4', '-c:a', 'aac', '-y', clip]);
}

// A Whisper model file without weights, as tools/testsupport/whisper_models.cpp writes it:
// valid header, flat mel filters, a three-token vocabulary with " ", no tensors.
function writeWeightlessModel(path) {
  const numbers = [0x67676d6c, 51865, 1500, 64, 1, 1, 448, 64, 1, 1, 80, 1, 80, 201];
  const parts = [];
  const ints = Buffer.alloc(numbers.length * 4);
  numbers.forEach((n, i) => ints.writeUInt32LE(n >>> 0, i * 4));
  parts.push(ints);
  const filters = Buffer.alloc(80 * 201 * 4);
  for (let i = 0; i < 80 * 201; i++) filters.writeFloatLE(1 / 201, i * 4);
  parts.push(filters);
  const tokens = ['!', ' ', 'a'];
  const count = Buffer.alloc(4);
  count.writeInt32LE(tokens.length);
  parts.push(count);
  for (const token of tokens) {
    const length = Buffer.alloc(4);
    length.writeUInt32LE(Buffer.byteLength(token));
    parts.push(length, Buffer.from(token));
  }
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, Buffer.concat(parts));
}

const card = (id) => `document.querySelector('[data-testid="dependency-${id}"]')`;

function clickButton(session, cardSelector, label) {
  return session.execute(
    `const card = ${cardSelector};
     const label = (b) => [...b.childNodes].filter((n) => !(n.getAttribute && n.getAttribute('aria-hidden'))).map((n) => n.textContent).join('').trim();
     const button = card && [...card.querySelectorAll('button')].find((b) => label(b) === arguments[0]);
     if (!button || button.disabled) return false;
     button.click();
     return true;`,
    [label],
  );
}

await suite.finish(async () => {
  check(existsSync(join(dirname(program), 'whisper.cpp', 'whisper-cli')), 'whisper-cli was not built beside the program (run scripts/setup)');
  check(existsSync('/usr/bin/ffmpeg') && env.PATH.split(':').includes('/usr/bin'), "Debian's ffmpeg is not on PATH");
  makeClip();
  await withProgram(suite, async (session) => {
    await session.execute(`localStorage.setItem('darkMode', 'false'); return true;`);

    await test('Transcribe on a fresh profile: no missing-tools warning, only engines that can be had', async () => {
      await session.navigate('quillora://app/transcribe');
      await session.waitFor(`return document.body.innerText.includes('Install whisper.cpp in Settings → Dependencies, then download a Whisper model.');`, {
        what: 'the notice that names whisper.cpp',
        timeoutMs: 15000,
      });
      const state = await session.execute(`
        const select = document.querySelector('select[aria-label="Speech model"]');
        return { text: document.body.innerText, options: [...select.options].map((o) => o.textContent), disabled: select.disabled };`);
      check(!state.text.includes('Required tools missing'), 'FFmpeg from the system is reported missing');
      check(!state.text.includes('Qwen3-ASR'), 'Qwen3-ASR, which cannot be installed here, is named on the screen');
      check(JSON.stringify(state.options) === JSON.stringify(['No models installed']) && state.disabled, `model picker ${JSON.stringify(state)}`);
      await shoot(session, 'first-subtitle-transcribe-fresh.png');
    });

    await test('Dependencies: FFmpeg from the system; whisper.cpp installs and shows its version; the rest says why not', async () => {
      await session.navigate('quillora://app/settings');
      await session.waitFor(`return document.body.innerText.includes('Missing: Whisper.cpp') && ${card('ffmpeg')}.innerText.includes('from the system');`, {
        what: 'the status with FFmpeg from the system',
        timeoutMs: 15000,
      });
      for (const id of ['parakeet', 'qwen3asr', 'diarization', 'dubbing-runtime', 'ffsubsync']) {
        const text = await session.execute(`return ${card(id)}.innerText;`);
        check(text.includes('Not installable here') && !text.includes('Download & install'), `${id} card: ${text}`);
      }
      check(await clickButton(session, card('whisper'), 'Download & install'), 'no enabled "Download & install" on the whisper.cpp card');
      await session.waitFor(
        `const c = ${card('whisper')}; return !c.querySelector('[role=progressbar]') && c.innerText.includes('whisper.cpp 1.9.1 (CPU)') && c.innerText.includes('Reinstall');`,
        {
          what: 'the whisper.cpp card with its version',
          timeoutMs: 60000,
          detail: async () => `the card reads: ${JSON.stringify(await session.execute(`return ${card('whisper')}?.innerText;`))}`,
        },
      );
      const text = await session.execute(`return ${card('whisper')}.innerText;`);
      check(!/failed/i.test(text), `the whisper.cpp card shows a failure: ${text}`);
      check(text.includes('The CPU build is installed and used for transcription.'), `build hint: ${text}`);
      check(existsSync(join(appData, 'binaries', 'whisper', 'main')), 'whisper.cpp is not in its install folder');
      await session.waitFor(`return document.body.innerText.includes('Ready');`, { what: 'the footer Ready' });
      await session.execute(`${card('whisper')}.scrollIntoView({ block: 'center' }); return true;`);
      await shoot(session, 'first-subtitle-dependencies.png');
    });

    await test('Speech Engines: whisper.cpp needs a model; the engines this build cannot install say why', async () => {
      await session.navigate('quillora://app/settings/transcription');
      await session.waitFor(`return document.body.innerText.includes('Needs a model');`, {
        what: 'the Speech Engines screen',
        detail: async () => `it reads: ${JSON.stringify(await bodyText(session))}`,
      });
      const text = await session.execute('return document.body.innerText;');
      check(text.includes('Not installable here') && text.includes('the SHA-256 digests of its sherpa-onnx downloads are not pinned'), 'the sherpa-onnx engines do not say why');
      await shoot(session, 'first-subtitle-speech-engines.png');
    });

    await test('with a Whisper model the clip is transcribed by the real whisper-cli into talk.en.srt beside it', async () => {
      writeWeightlessModel(join(appData, 'models', 'ggml-base.bin'));
      await session.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent.includes('Refresh')).click(); return true;`);
      await session.waitFor(`return document.body.innerText.includes('Ready') && !document.body.innerText.includes('Needs a model');`, { what: 'Whisper ready' });
      await session.navigate('quillora://app/transcribe');
      await session.waitFor(`const s = document.querySelector('[data-testid="footer-status"]'); return !!s && s.textContent === 'Ready';`, {
        what: 'the Transcribe screen ready',
        timeoutMs: 15000,
      });
      const code = await launchAgain(env, ['--transcribe', clip]);
      check(code === 0, `second launch exit code ${code}`);
      await session.waitFor(`return [...document.querySelectorAll('button')].some((b) => /Transcribe \\(1\\)$/.test(b.textContent) && !b.disabled);`, {
        what: 'the enabled Transcribe button',
        timeoutMs: 15000,
      });
      await session.execute(`[...document.querySelectorAll('button')].find((b) => /Transcribe \\(1\\)$/.test(b.textContent)).click(); return true;`);
      await session.waitFor(`return document.body.innerText.includes('Saved talk.en.srt');`, { what: 'the saved file', timeoutMs: 60000 });
      check(existsSync(subtitle), `${subtitle} was not written`);
      check(readFileSync(subtitle, 'utf8') === '', 'a model without weights recognised something');
      await shoot(session, 'first-subtitle-done.png');
    });
  });
});
