// End-to-end tour of the Translate screen as a new user meets it, in the real program under Xvfb
// against a loopback chat endpoint: first without an AI key (the screen says why Translate is
// disabled and where to add one), then a whole run of a 200-cue English file into Dutch with
// three batches in flight at once, a second run cancelled half-way while a batch waits for
// another attempt, and a third run. No file is ever replaced: each run after the first writes
// under a new name, and a cancelled run writes what was done. The stand-in model answers in
// numbered lines, so the subtitles' own commas and quote marks must survive the reply reader.
// Screenshots (1280 x 900 and 1024 x 768) go to test-output/screenshots/translate-tour-*.png.
//
//   node tests/e2e/translate-tour.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test and, last, "e2e: N passed, N failed".
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { startChatServer } from './chatServer.mjs';
import { bodyText, check, createSuite, ok, shoot, sleep, withProgram } from './harness.mjs';
import { SCREEN_READY, buttonState, choose, clickButton, srt } from './translatePage.mjs';

const suite = createSuite('translate-tour');
const { test, work } = suite;

const KEY_NAME = 'ai_provider_deepseek_api_key';
const TEST_KEY = 'sk-e2e-9d2f6b1a8c3e5f7a0b4d';
const NO_KEY_TEXT = 'Add an AI provider key in Settings → AI Providers.';

const subs = join(work, 'subs');
const source = join(subs, 'talk.en.srt');
const output = (suffix) => join(subs, `talk.nl${suffix}.srt`);

// Cue i's English text; a third end in their own comma and a third quote a word.
const english = (i) => [`Line ${i}: well, I think,`, `Line ${i}: he said "go"`, `Line ${i} ends here.`][i % 3];
const dutch = (text) => `NL ${text}`;
const LINES = Array.from({ length: 200 }, (_, i) => english(i));

// Each cue's text (one line, or none for a blank cue), in order.
const cueTexts = (text) => [...text.matchAll(/^\d+\r?\n[\d:,]+ --> [\d:,]+\r?\n(.*)$/gm)].map((match) => match[1]);

// The model's answer to a batch: its lines in Dutch, written as numbered lines (not JSON).
const numberedReply = (texts) => ({
  status: 200,
  body: { choices: [{ message: { role: 'assistant', content: texts.map((text, i) => `${i + 1}. ${dutch(text)}`).join('\n') } }] },
});

async function atSize(session, width, height) {
  await session.setWindowRect({ width, height });
  await session.waitFor(`return window.innerWidth === ${width} && window.innerHeight === ${height};`, { what: `a ${width} x ${height} window` });
}

// Screenshots at both sizes, ending at 1280 x 900.
async function shootBoth(session, name) {
  for (const [width, height] of [[1024, 768], [1280, 900]]) {
    await atSize(session, width, height);
    await shoot(session, `translate-tour-${name}-${width}.png`);
  }
}

// The text of the message boxes the program showed since `from` (the test configuration answers
// them at once and logs their titles and texts).
function boxesSince(from) {
  return suite
    .programLog()
    .slice(from)
    .split('\n')
    .map((line) => /Scripted message dialog "(.*?)"(?: saying (".*"))? answered/.exec(line))
    .filter(Boolean)
    .map((match) => ({ title: match[1], text: match[2] ? JSON.parse(match[2]) : '' }));
}

// Waits for a condition on this side (the stand-in's log), at most 10 s.
async function until(condition, what) {
  for (const started = Date.now(); !condition(); ) {
    if (Date.now() - started > 10000) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

const idleWithTranslated = (count) =>
  `return !document.querySelector('[role="dialog"]') && document.body.innerText.includes('Translated: ${count} / 200');`;

await suite.finish(async () => {
  mkdirSync(subs, { recursive: true });
  writeFileSync(source, srt(LINES));
  // How the stand-in answers; each test sets it.
  let answer = ({ texts }) => numberedReply(texts);
  const server = await startChatServer((request) => answer(request));
  const env = { ...suite.env, QUILLORA_ENDPOINTS_BASE: server.base };
  try {
    await withProgram({ ...suite, env }, async (session) => {
      await session.execute(`localStorage.setItem('darkMode', 'false'); return true;`);

      await test('without a key the screen says why Translate is disabled and where to add one', async () => {
        await session.navigate('quillora://app/translate');
        await session.waitFor(SCREEN_READY, { what: 'the Translate screen' });
        await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'open', answer: [source] }] });
        check(await clickButton(session, '^Add subtitles$'), 'no Add subtitles button');
        await session.waitFor(`return document.querySelectorAll('[role="listitem"]').length === 1;`, { what: 'the file in the list', timeoutMs: 10000 });
        check(await choose(session, 'Target', 'nl'), 'Dutch could not be picked as the target');
        await session.waitFor(`return document.body.innerText.includes('→ Dutch');`, { what: 'the Dutch target' });
        const text = await bodyText(session);
        check(text.includes('AI provider not configured') && text.includes(NO_KEY_TEXT), `no reason on the screen:\n${text}`);
        check(text.includes('Not connected'), `the status line does not say "Not connected":\n${text}`);
        const link = await session.execute(`const a = [...document.querySelectorAll('a')].find((a) => a.textContent === 'Settings → AI Providers'); return a ? a.getAttribute('href') : null;`);
        check(link === '/settings/ai-providers', `the notice's link goes to ${link}`);
        for (const pattern of ['^Translate$', '^Write context with AI$']) {
          const state = await buttonState(session, pattern);
          check(state && state.disabled && state.title === NO_KEY_TEXT, `${pattern}: ${JSON.stringify(state)}`);
        }
        check(server.seen.length === 0, 'a request was sent without a key');
        // The update check follows the endpoint override: the placeholder site is never asked.
        await until(() => server.others.includes('/update-manifest/latest.json'), 'the update check at the test server');
        await shootBoth(session, 'no-key');
      });

      await test('with a key, Translate writes talk.nl.srt whole, three batches at once, the cues\' own commas and quotes kept', async () => {
        await ok(session, 'host:credential.set', { name: KEY_NAME, secret: TEST_KEY });
        // The screen reads the key when it opens.
        await session.navigate('quillora://app/');
        await session.navigate('quillora://app/translate');
        await session.waitFor(SCREEN_READY, { what: 'the Translate screen' });
        await session.waitFor(`return document.body.innerText.includes('Translating with your DeepSeek key');`, { what: 'the key in the status line' });
        check(!(await bodyText(session)).includes('AI provider not configured'), 'the no-key notice stays with a key');
        // The first requests are held until three are open at once (or three seconds pass).
        answer = async ({ texts }) => {
          if (server.seen.length <= 3) await server.whenOpen(3, 3000);
          return numberedReply(texts);
        };
        const logFrom = suite.programLog().length;
        check(await clickButton(session, '^Translate$'), 'Translate is not enabled');
        await session.waitFor(idleWithTranslated(200), { what: 'the end of the run', timeoutMs: 60000 });
        check(server.state.mostOpen >= 3, `at most ${server.state.mostOpen} requests were open at once`);
        check(server.seen.every((request) => request.url === '/ai-chat/v1/chat/completions' && request.authorization === `Bearer ${TEST_KEY}`), 'a request went elsewhere or without the key');
        const written = cueTexts(readFileSync(output(''), 'utf8'));
        check(JSON.stringify(written) === JSON.stringify(LINES.map(dutch)), `talk.nl.srt reads ${JSON.stringify(written.slice(0, 4))}…`);
        check(readFileSync(source, 'utf8') === srt(LINES), 'the source was changed');
        const boxes = boxesSince(logFrom);
        check(boxes.length === 0, `message boxes: ${JSON.stringify(boxes)}`);
      });

      let complete;
      let stopped;
      await test('a second run cancelled while a batch waits for another attempt writes what was done under a new name and says so', async () => {
        complete = readFileSync(output(''), 'utf8');
        // The batch that starts with cue 101 is refused as too many requests, to be tried in a minute.
        answer = ({ texts }) =>
          texts.includes(english(100))
            ? { status: 429, headers: { 'retry-after': '60' }, body: { error: { message: 'Rate limit reached for requests' } } }
            : numberedReply(texts);
        const logFrom = suite.programLog().length;
        check(await clickButton(session, '^Translate$'), 'Translate is not enabled');
        const waiting = 'Subtitles 101–110: trying again (attempt 2 of 4). Reason: Rate limit reached for requests.';
        await session.waitFor(`return document.body.innerText.includes(${JSON.stringify(waiting)}) && document.body.innerText.includes('Subtitles 110 / 200');`, {
          what: 'the waiting batch in the progress',
          timeoutMs: 30000,
        });
        const dialog = await bodyText(session);
        check(dialog.includes('Translating subtitles') && dialog.includes('Batches 11 / 20'), `the dialog reads:\n${dialog}`);
        await shootBoth(session, 'waiting');
        check(await clickButton(session, '^Cancel$'), 'no Cancel button');
        await session.waitFor(idleWithTranslated(110), { what: 'the cancelled run', timeoutMs: 10000 });
        check(readFileSync(output(''), 'utf8') === complete, 'talk.nl.srt was replaced');
        check(existsSync(output('.translated')), 'talk.nl.translated.srt was not written');
        stopped = readFileSync(output('.translated'), 'utf8');
        const texts = cueTexts(stopped);
        const expected = LINES.map((line, i) => (i < 100 || (i >= 110 && i < 120) ? dutch(line) : ''));
        check(JSON.stringify(texts) === JSON.stringify(expected), `talk.nl.translated.srt reads ${JSON.stringify(texts.slice(95, 125))}`);
        const boxes = boxesSince(logFrom);
        const said =
          'Saved the 110 subtitles translated before you cancelled in talk.nl.translated.srt; the rest are blank.\n\n' +
          'talk.nl.srt already exists and was kept; the translation is in talk.nl.translated.srt.';
        check(JSON.stringify(boxes) === JSON.stringify([{ title: 'Translation cancelled', text: said }]), `message boxes: ${JSON.stringify(boxes)}`);
      });

      await test('a third run replaces no file: it writes talk.nl.translated (2).srt and says so', async () => {
        answer = ({ texts }) => numberedReply(texts);
        const logFrom = suite.programLog().length;
        check(await clickButton(session, '^Translate$'), 'Translate is not enabled');
        await session.waitFor(idleWithTranslated(200), { what: 'the third run', timeoutMs: 60000 });
        check(readFileSync(output(''), 'utf8') === complete, 'talk.nl.srt was replaced');
        check(readFileSync(output('.translated'), 'utf8') === stopped, 'talk.nl.translated.srt was replaced');
        const third = cueTexts(readFileSync(output('.translated (2)'), 'utf8'));
        check(JSON.stringify(third) === JSON.stringify(LINES.map(dutch)), `talk.nl.translated (2).srt reads ${JSON.stringify(third.slice(0, 4))}…`);
        const boxes = boxesSince(logFrom);
        const said = 'talk.nl.srt already exists and was kept; the translation is in talk.nl.translated (2).srt.';
        check(JSON.stringify(boxes) === JSON.stringify([{ title: 'Saved under a new name', text: said }]), `message boxes: ${JSON.stringify(boxes)}`);
        await shootBoth(session, 'done');
      });
    });
  } finally {
    server.close();
  }
});
