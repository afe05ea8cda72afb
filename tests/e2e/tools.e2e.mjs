// End-to-end tests of the one-file subtitle tools in the real program under Xvfb, with the
// real clean-up engine: Clean Up on a file with a sound description and an overlap, its
// "Save as…" beside the source, and screenshots of Shift Timing, Position and Clean Up.
//
//   node tests/e2e/tools.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test and, last, "e2e: N passed, N failed".
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { bodyText, check, clickButton, clickOrFail, createSuite, ok, shoot, withProgram } from './harness.mjs';

const suite = createSuite('tools', { home: true });
const { home, test } = suite;

const folder = join(home, 'Subtitles');
const source = join(folder, 'Evening News.srt');
const copy = join(folder, 'Evening News (edited).srt');
const SOURCE_TEXT = [
  '1', '00:00:01,000 --> 00:00:03,000', '(sighs) I cannot believe it.', '',
  '2', '00:00:02,500 --> 00:00:04,000', 'Neither can I.', '',
  '3', '00:00:05,000 --> 00:00:07,000', 'Let us go home.', '',
].join('\n');

const TOOL_READY = `return !!document.querySelector('h1') && [...document.querySelectorAll('button')].some((b) => b.textContent.endsWith('Open file'));`;

// Goes to the tool and opens the source file through the (scripted) open dialog.
async function openTool(session, route) {
  await session.navigate(`quillora://app${route}`);
  await session.waitFor(TOOL_READY, { what: `the screen ${route}` });
  await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'open', answer: [source] }] });
  await clickOrFail(session, 'Open file');
  await session.waitFor(`return document.body.innerText.includes('Close file');`, { what: 'the opened file' });
}

await suite.finish(async () => {
  mkdirSync(folder, { recursive: true });
  writeFileSync(source, SOURCE_TEXT);

  await withProgram(suite, async (session) => {
    await test('Clean Up cleans the opened file at once and reports SDH and timing fixes', async () => {
      await openTool(session, '/tools/cleanup');
      await session.waitFor(`return document.body.innerText.includes('With these options');`, { what: 'the clean-up summary', timeoutMs: 10000 });
      const text = await bodyText(session);
      check(/1 SDH description · 1 timing fixes/.test(text), `the summary reads: ${text.slice(text.indexOf('With these options'), text.indexOf('With these options') + 80)}`);
      check(text.includes('of 3 change. Highlighted rows are the ones that will be written.'), 'no preview sentence');
      check(text.includes('I cannot believe it.') && /\bwas\b/i.test(text), 'the old text is not shown as "was"');
      await shoot(session, 'tools-cleanup.png');
      await session.execute(`document.querySelector('[data-testid="tool-preview"]').scrollIntoView({ block: 'end' }); return true;`);
      await shoot(session, 'tools-cleanup-preview.png');
    });

    await test('"Save as…" writes "<name> (edited).srt" and leaves the source untouched', async () => {
      await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'save', answer: copy }] });
      await clickOrFail(session, 'Save as…');
      await session.waitFor(`return document.body.innerText.includes('changed in Evening News (edited).srt.');`, { what: 'the Saved notice' });
      check(readFileSync(source, 'utf8') === SOURCE_TEXT, 'the source changed');
      check(existsSync(copy), 'no edited copy');
      const cleaned = readFileSync(copy, 'utf8');
      check(!cleaned.includes('(sighs)'), `the copy still has the description:\n${cleaned}`);
      check(cleaned.includes('00:00:01,000 --> 00:00:02,460'), `the overlap is not fixed:\n${cleaned}`);
    });

    await test('Shift Timing shows the shifted times against the old ones', async () => {
      await openTool(session, '/tools/shift');
      await clickOrFail(session, '+1');
      await clickOrFail(session, '+0.5');
      await session.waitFor(`return document.body.innerText.includes('3 of 3 change.');`, { what: 'the shifted preview' });
      const text = await bodyText(session);
      check(text.includes('00:00:02.500') && text.includes('3 subtitles · 3 changed'), 'the preview or the status line is wrong');
      await shoot(session, 'tools-shift.png');
    });

    await test('Position writes an {\\an8} override on every subtitle', async () => {
      await openTool(session, '/tools/position');
      await clickOrFail(session, 'Top');
      await session.waitFor(`return document.body.innerText.includes('3 of 3 change.');`, { what: 'the positioned preview' });
      await shoot(session, 'tools-position.png');
      await clickOrFail(session, 'Save');
      await session.waitFor(`return document.body.innerText.includes('3 subtitles changed in Evening News.srt.');`, { what: 'the Saved notice' });
      const written = readFileSync(source, 'utf8');
      check(written === SOURCE_TEXT.replace(/\n(\(sighs\)|Neither|Let us)/g, '\n{\\an8}$1'), `the file reads:\n${written}`);
    });
  });
});
