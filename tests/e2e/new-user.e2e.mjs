// End-to-end test of what a new user meets on this Linux build, in the real program under Xvfb
// with a fresh home and Debian's tools on PATH: the Sync tool without ffsubsync says so up front
// in the words of ffsubsync's Dependencies card and keeps Start disabled, an unknown address
// shows the not-found page in the frame with a way back, and Clean Up counts as changed the
// subtitles whose saved text differs from the file. Each screen is shot at 1280 x 900 and at
// 1024 x 768 into test-output/screenshots/new-user-*.png.
//
//   node tests/e2e/new-user.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test and, last, "e2e: N passed, N failed".
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { bodyText, check, clickOrFail, createSuite, ok, shootBothSizes, withProgram } from './harness.mjs';

const suite = createSuite('new-user', { home: true });
const { home, test } = suite;

const folder = join(home, 'Subtitles');
const lonely = join(folder, 'Lonely.en.srt');
const episode = join(folder, 'Episode.srt');

const LONELY = '1\n00:00:01,000 --> 00:00:02,000\nHello there.\n\n2\n00:00:03,000 --> 00:00:04,000\nGoodbye.\n';
// A font tag, runs of spaces, an SDH cue, a line longer than the layout, and a cue the defaults leave alone.
const EPISODE = [
  '1\n00:00:01,000 --> 00:00:03,000\n<font color="#ffff00">Welcome back to the show.</font>\n',
  '2\n00:00:04,000 --> 00:00:06,000\nThis  has   doubled spaces.\n',
  '3\n00:00:07,000 --> 00:00:09,000\n(door slams)\n',
  '4\n00:00:10,000 --> 00:00:13,000\nThis line is much longer than the layout allows for a single line\n',
  '5\n00:00:14,000 --> 00:00:16,000\nNothing to change here.\n',
].join('\n');

// The screens at both sizes, named for this suite.
const shootSizes = (session, name, sentences, scrollTo = null) => shootBothSizes(session, `new-user-${name}`, sentences, scrollTo);

const heading = (session) => session.execute(`return (document.querySelector('h1') || {}).textContent || null;`);
const buttonState = (session, label) =>
  session.execute(
    `const [label] = arguments;
     const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim().endsWith(label));
     return button ? (button.disabled ? 'disabled' : 'enabled') : 'missing';`,
    [label],
  );

/** SubRip cues by the start of their timing line: the end and the text. */
function cuesByStart(text) {
  const cues = new Map();
  for (const chunk of text.replace(/\r\n/g, '\n').split(/\n{2,}/)) {
    const lines = chunk.split('\n').filter((line, i, all) => i < all.length - 1 || line !== '');
    const timing = lines.findIndex((line) => line.includes(' --> '));
    if (timing < 0) continue;
    const [start, end] = lines[timing].split(' --> ');
    cues.set(start.trim(), { end: end.trim(), text: lines.slice(timing + 1).join('\n') });
  }
  return cues;
}

await suite.finish(async () => {
  mkdirSync(folder, { recursive: true });
  writeFileSync(lonely, LONELY);
  writeFileSync(episode, EPISODE);

  await withProgram(suite, async (session) => {
    await session.execute(`localStorage.setItem('darkMode', 'false'); return true;`);

    let cardSentence = '';
    await test("ffsubsync's Dependencies card says how to get it", async () => {
      await session.navigate('quillora://app/settings');
      await session.waitFor(`return !!document.querySelector('[data-testid="not-installable-ffsubsync"]');`, { what: "ffsubsync's card", timeoutMs: 15000 });
      cardSentence = (await session.execute(`return document.querySelector('[data-testid="not-installable-ffsubsync"]').textContent.trim();`)).replace(/^block/, '');
      check(cardSentence === 'Install ffsubsync with pipx (pipx install ffsubsync), and it is found on the next check.', `the card reads: ${cardSentence}`);
    });

    await test('Sync without ffsubsync says so before a file is open, in the words of its card', async () => {
      await session.navigate('quillora://app/tools/sync');
      await session.waitFor(`return document.body.innerText.includes('FFsubsync is not installed');`, { what: 'the notice of the missing ffsubsync', timeoutMs: 15000 });
      const text = await bodyText(session);
      check(text.includes(cardSentence), `the Sync tool does not give the card's sentence "${cardSentence}":\n${text}`);
      check(!text.includes('Download it from'), `the Sync tool sends the user to a download that does not exist:\n${text}`);
      await shootSizes(session, 'sync-empty', ['FFsubsync is not installed', cardSentence, 'No subtitle file open']);
    });

    await test('with a subtitle and a reference chosen, Start sync stays disabled and nothing runs', async () => {
      await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'open', answer: [lonely] }] });
      await clickOrFail(session, 'Open file');
      await session.waitFor(`return document.body.innerText.includes('Nothing to sync against yet');`, { what: 'the opened subtitle', timeoutMs: 15000 });
      await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'open', answer: [episode] }] });
      await clickOrFail(session, 'Subtitle file…');
      await session.waitFor(`return document.body.innerText.includes('Episode.srt');`, { what: 'the reference file', timeoutMs: 10000 });
      check((await buttonState(session, 'Start sync')) === 'disabled', `Start sync is ${await buttonState(session, 'Start sync')}`);
      await shootSizes(session, 'sync-open', ['FFsubsync is not installed', cardSentence, 'Start sync', 'Episode.srt']);
    });

    await test('an unknown address shows the not-found page in the frame, and the way back leads to the Dashboard', async () => {
      await session.navigate('quillora://app/settings/transcription-models');
      await session.waitFor(`return document.querySelector('h1')?.textContent === 'Page not found';`, { what: 'the not-found page', timeoutMs: 10000 });
      await shootSizes(session, 'not-found', [
        'Page not found',
        'There is no page at this address.',
        'Quillora has no screen at /settings/transcription-models. It may have moved, or the link that led here is out of date.',
        'Go to the Dashboard',
        'Dashboard',
      ]);
      await clickOrFail(session, 'Go to the Dashboard');
      await session.waitFor(`return document.querySelector('h1')?.textContent === 'Dashboard';`, { what: 'the Dashboard' });
      check((await session.execute('return location.pathname;')) === '/', 'not back at /');
    });

    await test('Clean Up counts every subtitle whose saved text differs from the file, and Save writes just that', async () => {
      await session.navigate('quillora://app/tools/cleanup');
      await session.waitFor(`return (document.querySelector('h1') || {}).textContent === 'Clean Up';`, { what: 'the Clean Up screen', timeoutMs: 15000 });
      await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'open', answer: [episode] }] });
      await clickOrFail(session, 'Open file');
      await session.waitFor(`return / of \\d+ change\\./.test(document.body.innerText);`, { what: 'the preview', timeoutMs: 15000 });
      const summary = (await bodyText(session)).match(/(\d+) of (\d+) change\./);
      await shootSizes(session, 'cleanup', [summary[0], 'With these options', '1 subtitle removed.'], '[data-testid="tool-preview"]');
      check((await heading(session)) === 'Clean Up', 'left the Clean Up screen');
      await clickOrFail(session, 'Save');
      await session.waitFor(`return document.body.innerText.includes('changed in Episode.srt.');`, { what: 'the Saved notice' });
      const before = cuesByStart(EPISODE);
      const after = cuesByStart(readFileSync(episode, 'utf8'));
      const differing = [...after].filter(([start, cue]) => before.get(start)?.text !== cue.text || before.get(start)?.end !== cue.end);
      check(Number(summary[1]) === differing.length, `the preview said ${summary[0]}, the file has ${differing.length} changed: ${JSON.stringify(differing)}`);
      check(differing.length === 3, `the fixture's three faults were not all changed: ${JSON.stringify(differing)}`);
    });
  });
});
