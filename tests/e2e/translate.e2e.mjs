// End-to-end test of the Translate screen in the real program under Xvfb: two generated SRT
// files are added through the (scripted) file dialog, German is picked as the target for both,
// and the bulk translation runs against a loopback chat endpoint (the host hands the page the
// endpoint override) that answers every numbered line. The German files have to appear beside
// their sources with the source's timings and the endpoint's texts. The DeepSeek key sits in
// the test configuration's in-memory credential store. Screenshots go to test-output/screenshots/.
//
//   node tests/e2e/translate.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test and, last, "e2e: N passed, N failed".
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { listReply, startChatServer } from './chatServer.mjs';
import { check, createSuite, ok, screenshot, shoot, withProgram } from './harness.mjs';
import { SCREEN_READY, choose, clickButton, srt } from './translatePage.mjs';

const suite = createSuite('translate');
const { test, work } = suite;

const KEY_NAME = 'ai_provider_deepseek_api_key';
const TEST_KEY = 'sk-e2e-4c8e1a7f2b9d3e6a0c5f';

// What the stand-in model answers for each English line; a line it does not know comes back
// marked, so a text that went astray shows in the written file.
const GERMAN = {
  'Good morning, captain.': 'Guten Morgen, Kapitän.',
  'The ship is ready to sail.': 'Das Schiff ist bereit zum Auslaufen.',
  'Then we leave at noon.': 'Dann legen wir mittags ab.',
  'Where did you put the map?': 'Wo hast du die Karte hingelegt?',
  'It is on the kitchen table.': 'Sie liegt auf dem Küchentisch.',
};
const german = (line) => GERMAN[line] ?? `UNBEKANNT: ${line}`;

const subs = join(work, 'subs');
const sources = [
  { path: join(subs, 'harbour.en.srt'), lines: ['Good morning, captain.', 'The ship is ready to sail.', 'Then we leave at noon.'] },
  { path: join(subs, 'kitchen.en.srt'), lines: ['Where did you put the map?', 'It is on the kitchen table.'] },
];
const outputs = sources.map(({ path }) => path.replace(/\.en\.srt$/, '.de.srt'));

const timings = (text) => text.match(/\d\d:\d\d:\d\d,\d\d\d --> \d\d:\d\d:\d\d,\d\d\d/g) ?? [];

const cards = (session) =>
  session.execute(`return [...document.querySelectorAll('[role="listitem"]')].map((card) => card.innerText.replace(/\\s+/g, ' ').trim());`);

await suite.finish(async () => {
  mkdirSync(subs, { recursive: true });
  for (const { path, lines } of sources) writeFileSync(path, srt(lines));
  // Each request's numbered lines come back translated under "translations".
  const server = await startChatServer(({ texts }) => listReply(texts.map(german)));
  const { seen } = server;
  const env = { ...suite.env, QUILLORA_ENDPOINTS_BASE: server.base };
  try {
    await withProgram({ ...suite, env }, async (session) => {
      await session.execute(`localStorage.setItem('darkMode', 'false'); return true;`);
      // The screen reads the key once when it opens.
      await ok(session, 'host:credential.set', { name: KEY_NAME, secret: TEST_KEY });

      await test('two SRT files added through the file dialog are listed as English, checked', async () => {
        await session.navigate('quillora://app/translate');
        await session.waitFor(SCREEN_READY, { what: 'the Translate screen' });
        await session.waitFor(`return document.body.innerText.includes('Translating with your DeepSeek key') || document.body.innerText.includes('No files added');`, {
          what: 'the status line',
        });
        await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'open', answer: sources.map(({ path }) => path) }] });
        check(await clickButton(session, '^Add subtitles$'), 'no Add subtitles button');
        await session.waitFor(`return document.querySelectorAll('[role="listitem"]').length === 2;`, { what: 'the two files in the list', timeoutMs: 10000 });
        const listed = await cards(session);
        check(listed[0].includes('harbour.en.srt') && listed[0].includes('3 blocks') && listed[0].includes('English'), `first card: ${listed[0]}`);
        check(listed[1].includes('kitchen.en.srt') && listed[1].includes('2 blocks') && listed[1].includes('English'), `second card: ${listed[1]}`);
        const boxes = await session.execute(`return [...document.querySelectorAll('[role="listitem"] input[type="checkbox"][aria-label^="Select "]')].map((box) => box.checked);`);
        check(boxes.length === 2 && boxes.every(Boolean), `checks ${JSON.stringify(boxes)}`);
      });

      await test('with German as the target, Translate (2) writes a .de.srt beside each file', async () => {
        check(await choose(session, 'Target', 'de'), 'German could not be picked as the target');
        await session.waitFor(`return document.querySelectorAll('[role="listitem"]').length === 2 &&
          [...document.querySelectorAll('[role="listitem"]')].every((card) => card.innerText.includes('→ German'));`, { what: 'the German target on both cards' });
        await session.waitFor(`return [...document.querySelectorAll('button')].some((b) => /Translate \\(2\\)$/.test(b.textContent) && !b.disabled);`, {
          what: 'the enabled Translate (2) button',
        });
        check(await clickButton(session, '^Translate \\(2\\)$'), 'no Translate (2) button');
        try {
          await session.waitFor(
            `return !document.body.innerText.includes('Bulk translation') && /Translated: 2 \\/ 2/.test(document.body.innerText);`,
            { what: 'the end of the bulk run', timeoutMs: 30000 },
          );
        } catch (error) {
          await screenshot(session, 'translate-failed.png');
          throw new Error(`${error.message}; the page reads: ${JSON.stringify(await session.execute('return document.body.innerText;'))}`);
        }
        sources.forEach(({ path, lines }, i) => {
          check(existsSync(outputs[i]), `${outputs[i]} was not written`);
          const written = readFileSync(outputs[i], 'utf8');
          for (const line of lines) check(written.includes(german(line)), `${outputs[i]} lacks "${german(line)}": ${written}`);
          check(!written.includes('UNBEKANNT') && !lines.some((line) => written.includes(line)), `${outputs[i]} holds untranslated text: ${written}`);
          check(JSON.stringify(timings(written)) === JSON.stringify(timings(readFileSync(path, 'utf8'))), `${outputs[i]} has other timings: ${written}`);
          check(readFileSync(path, 'utf8') === srt(lines), `${path} was changed`);
        });
        check(seen.length >= 2, `the endpoint saw ${seen.length} requests`);
        for (const request of seen) {
          check(request.url === '/ai-chat/v1/chat/completions', `a request went to ${request.url}`);
          check(request.authorization === `Bearer ${TEST_KEY}`, 'a request did not carry the stored key');
          check(/German/.test(JSON.stringify(request.json)), 'a request does not ask for German');
        }
        const page = await session.execute('return document.body.innerText;');
        check(!/Translation failed|Translation stopped|Translated with gaps|Saved under a new name/.test(page), `a notice is shown: ${page}`);
        await shoot(session, 'translate-done.png');
      });
    });
  } finally {
    server.close();
  }
});
