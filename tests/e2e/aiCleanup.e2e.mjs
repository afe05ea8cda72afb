// End-to-end test of AI Clean Up in the real program under Xvfb: a generated SRT with typing
// errors is opened through the (scripted) open dialog, cleaned with "Fix errors" against a
// loopback chat endpoint that corrects the numbered lines it is sent, the corrections are shown
// in the tool frame, and "Save" writes them into the file. The DeepSeek key is put in the
// program's credential store (kept in memory in the test configuration) before the run; the
// host hands the page the endpoint override, so the chat requests reach the loopback server.
// Screenshots go to test-output/screenshots/.
//
//   node tests/e2e/aiCleanup.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test and, last, "e2e: N passed, N failed".
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { listReply, startChatServer } from './chatServer.mjs';
import { bodyText, check, clickButton, clickOrFail, createSuite, ok, shoot, withProgram } from './harness.mjs';

const suite = createSuite('ai-cleanup', { home: true });
const { home, test } = suite;

const KEY_NAME = 'ai_provider_deepseek_api_key';
const TEST_KEY = 'sk-e2e-7f3a9c1d5b8e2f4a6c0d';

const folder = join(home, 'Subtitles');
const source = join(folder, 'Harbour Tour.en.srt');

// What the stand-in model corrects; the third line has nothing to fix.
const FIXES = new Map([
  ['Welcome abord the harbour tour.', 'Welcome aboard the harbour tour.'],
  ['On the left is teh old lighthouse.', 'On the left is the old lighthouse.'],
  ['Please stay seated.', 'Please stay seated.'],
  ['Its been standing hear since 1820.', "It's been standing here since 1820."],
]);
const ORIGINAL = [...FIXES.keys()];
const SOURCE_TEXT = ORIGINAL.map((line, i) => `${i + 1}\n00:00:0${2 * i + 1},000 --> 00:00:0${2 * i + 2},500\n${line}\n`).join('\n');

const TOOL_READY = `return !!document.querySelector('h1') && [...document.querySelectorAll('button')].some((b) => b.textContent.endsWith('Open file'));`;

await suite.finish(async () => {
  mkdirSync(folder, { recursive: true });
  writeFileSync(source, SOURCE_TEXT);
  // Each request's lines come back corrected by FIXES.
  const server = await startChatServer(({ texts }) => listReply(texts.map((line) => FIXES.get(line) ?? line)));
  const { seen } = server;
  const env = { ...suite.env, QUILLORA_ENDPOINTS_BASE: server.base };
  try {
    await withProgram({ ...suite, env }, async (session) => {
      await session.execute(`localStorage.setItem('darkMode', 'false'); return true;`);
      await ok(session, 'host:credential.set', { name: KEY_NAME, secret: TEST_KEY });

      await test('the opened file shows the goals, with "Fix errors" chosen, and the language sentence', async () => {
        await session.navigate('quillora://app/ai-cleanup');
        await session.waitFor(TOOL_READY, { what: 'the AI Clean Up screen' });
        await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'open', answer: [source] }] });
        await clickOrFail(session, 'Open file');
        await session.waitFor(`return document.body.innerText.includes('Close file');`, { what: 'the opened file' });
        const text = await bodyText(session);
        for (const sentence of [
          'AI Clean Up',
          'Fix grammar, spelling and speech-recognition errors with AI',
          'Fix errors',
          'Improve flow',
          'Tighten',
          'grammar, spelling, punctuation, misheard words and names.',
          'Helps the AI recognise character names and franchise-specific terminology. The subtitles are kept in English.',
          'Start AI clean up',
        ]) {
          check(text.includes(sentence), `"${sentence}" not shown`);
        }
        check(seen.length === 0, 'a request was sent before the run');
      });

      await test('"Start AI clean up" sends the lines with the key and shows the corrections in the tool frame', async () => {
        await clickOrFail(session, 'Start AI clean up');
        await session.waitFor(`return [...document.querySelectorAll('button')].some((b) => b.textContent.trim().endsWith('Run again') && !b.disabled);`, {
          what: 'the end of the run',
          timeoutMs: 20000,
        });
        check(seen.length >= 1, 'no request reached the chat endpoint');
        for (const request of seen) {
          check(request.url === '/ai-chat/v1/chat/completions', `a request went to ${request.url}`);
          check(request.authorization === `Bearer ${TEST_KEY}`, 'a request did not carry the key');
        }
        const sent = seen.flatMap((request) => request.texts);
        check(sent.length === ORIGINAL.length && ORIGINAL.every((line) => sent.includes(line)), `the lines sent were ${JSON.stringify(sent)}`);
        check(seen[0].json.messages.find((m) => m.role === 'system').content.includes('English'), 'the system prompt does not name English');
        const text = await bodyText(session);
        check(text.includes('3 of 4 change.'), `no "3 of 4 change." in the frame:\n${text}`);
        for (const line of ['Welcome aboard the harbour tour.', 'On the left is the old lighthouse.', "It's been standing here since 1820."]) {
          check(text.includes(line), `the corrected "${line}" is not shown`);
        }
        check(!text.includes('could not be cleaned') && !text.includes('Stopped'), 'a warning or the Stopped notice is shown');
        check(readFileSync(source, 'utf8') === SOURCE_TEXT, 'the file changed before Save');
        await shoot(session, 'ai-cleanup.png');
      });

      await test('"Save" writes the cleaned text into the file and keeps its timings', async () => {
        await clickOrFail(session, 'Save');
        await session.waitFor(`return document.body.innerText.includes('3 subtitles changed in Harbour Tour.en.srt.');`, { what: 'the Saved notice' });
        const written = readFileSync(source, 'utf8');
        const expected = [...FIXES.values()].map((line, i) => `${i + 1}\n00:00:0${2 * i + 1},000 --> 00:00:0${2 * i + 2},500\n${line}\n`).join('\n');
        check(written === expected, `the file reads:\n${written}`);
      });
    });
  } finally {
    server.close();
  }
});
