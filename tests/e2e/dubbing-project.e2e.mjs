// End-to-end tour of a dubbing project's screen in the real program under Xvfb, as a new user
// meets it: a seeded project with spoken lines and two speakers with voice samples (the dubbing
// runtime reported installed by the harness), opened from the Dubbing home; a line played, a
// translation edited and saved, the lines filtered by a speaker. Screenshots at both sizes.
//
//   node tests/e2e/dubbing-project.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test and, last, "e2e: N passed, N failed".
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

import { bodyText, check, createSuite, installDubbingRuntime, seedDubbingProject, shootBothSizes, waitUntil, withProgram } from './harness.mjs';

const suite = createSuite('dubbing-project', { home: true });
const { appData, test } = suite;

const ID = 'dub-cafe';
const folder = join(appData, 'dubbing_projects', ID);
const projectFile = join(appData, 'dubbing_projects', `${ID}.json`);

/** A WAV tone of `seconds` at `path`. */
function tone(path, seconds, frequency) {
  mkdirSync(dirname(path), { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `sine=frequency=${frequency}:duration=${seconds}`, '-ar', '24000', '-ac', '1', path]);
}

const takeOf = (path) => ({ fingerprint: 'seeded', audioPath: path, durationSec: 1.5, sha256: '0', engine: 'chatterbox', engineVersion: '2026.10.30', createdAt: 1 });

const segment = (id, startSec, endSec, speakerId, sourceText, translatedText, take = null) => ({
  id,
  startSec,
  endSec,
  sourceText,
  translatedText,
  speakerId,
  speakerConfidence: 0.9,
  overlapsOtherSpeaker: false,
  speakerEdited: false,
  approved: false,
  lastFailure: null,
  generation: take ? takeOf(take) : null,
});

const reference = (id, speakerId, startSec, endSec) => ({
  id,
  speakerId,
  filePath: join(folder, 'references', speakerId, `${id}.wav`),
  sourceStartSec: startSec,
  sourceEndSec: endSec,
  warnings: [],
  source: 'auto',
});

const saved = () => JSON.parse(readFileSync(projectFile, 'utf8'));
const lineCount = (session) => session.execute(`return document.querySelector('[data-testid="line-count"]')?.textContent ?? null;`);

await suite.finish(async () => {
  installDubbingRuntime(appData);
  const takes = ['seg-1', 'seg-2', 'seg-3'].map((id, i) => join(folder, 'generated', i === 1 ? 'speaker_002' : 'speaker_001', `${id}-seeded-1.wav`));
  takes.forEach((path, i) => tone(path, 1.5, 300 + 100 * i));
  const references = [reference('ref-1', 'speaker_001', 1, 4.5), reference('ref-2', 'speaker_002', 5, 8)];
  for (const { filePath } of references) tone(filePath, 3.5, 220);
  seedDubbingProject(appData, {
    id: ID,
    schemaVersion: 1,
    mediaPath: '/home/tester/Videos/At the Cafe.mkv',
    audioTrackIndex: 0,
    sourceLanguage: 'en',
    targetLanguage: 'de',
    segments: [
      segment('seg-1', 1, 4.5, 'speaker_001', 'Two coffees, please.', 'Zwei Kaffee, bitte.', takes[0]),
      segment('seg-2', 5, 8, 'speaker_002', 'With milk?', 'Mit Milch?', takes[1]),
      segment('seg-3', 8.5, 11, 'speaker_001', 'Yes, and sugar.', 'Ja, und Zucker.', takes[2]),
      segment('seg-4', 12, 14, 'speaker_002', 'Coming right up.', ''),
    ],
    speakers: [
      { id: 'speaker_001', referenceId: 'ref-1', characterName: 'Maria' },
      { id: 'speaker_002', referenceId: 'ref-2' },
    ],
    references,
    speakerCounter: 2,
    speakersDetected: true,
    createdAt: Date.UTC(2026, 11, 17, 9, 0),
    updatedAt: Date.UTC(2026, 11, 17, 9, 0),
  });

  await withProgram(suite, async (session) => {
    await test('the project opens from the Dubbing home with its lines, speakers and counts', async () => {
      await session.navigate('quillora://app/dubbing');
      await session.waitFor(`return document.body.innerText.includes('At the Cafe');`, { what: 'the seeded project in the list' });
      await session.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent.includes('At the Cafe')).click(); return true;`);
      await session.waitFor(`return location.pathname === '/dubbing/${ID}' && document.querySelectorAll('[data-line-id]').length === 4;`, { what: 'the project screen with its four lines' });
      await session.waitFor(`return !!document.querySelector('[data-testid="footer-status"]');`, { what: 'the line state counts in the footer' });
      check((await lineCount(session)) === '4 lines', `the count reads ${await lineCount(session)}`);
      await shootBothSizes(session, 'dubbing-project', ['At the Cafe', 'English to German', 'Import translation', 'Dub', 'Export', 'Split off lines', 'Library voice', 'Two coffees, please.', 'Coming right up.', '4 lines']);
    });

    await test('a spoken line plays', async () => {
      // A real click: the page may start audio only from the user's own input.
      const play = await session.findElement('[data-line-id="seg-1"] button[aria-label="Play the dub"]');
      await session.clickElement(play);
      await session.waitFor(`return !!document.querySelector('[data-line-id="seg-1"] [data-icon="stop"]') || document.body.innerText.includes('This audio could not be played.');`, { what: 'the line playing' });
      if ((await bodyText(session)).includes('This audio could not be played.')) {
        const base = await session.execute('return window.__quilloraMediaBase;');
        const served = await fetch(base + takes[0].split('/').map(encodeURIComponent).join('/')).then((r) => `${r.status} ${r.headers.get('content-type')}`, (e) => String(e));
        check(false, `the take could not be played; the media server answers ${served}`);
      }
    });

    await test('an edited translation is saved to the project file', async () => {
      await session.execute(
        `const area = document.querySelector('[data-line-id="seg-4"] textarea');
         const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
         area.focus();
         set.call(area, 'Kommt sofort.');
         area.dispatchEvent(new Event('input', { bubbles: true }));
         area.blur();
         return true;`,
      );
      await waitUntil(() => saved().segments.find((s) => s.id === 'seg-4').translatedText === 'Kommt sofort.', {
        what: 'the edited translation in the project file',
        detail: () => JSON.stringify(saved().segments.find((s) => s.id === 'seg-4')),
      });
    });

    await test('filtering by a speaker leaves that speaker\'s lines', async () => {
      const clicked = await session.execute(`const b = document.querySelector('button[aria-label="Show only Speaker 2\\'s lines"]'); if (!b) return false; b.click(); return true;`);
      check(clicked === true, 'Speaker 2 has no filter button');
      await session.waitFor(`return [...document.querySelectorAll('[data-line-id]')].map((r) => r.dataset.lineId).join(',') === 'seg-2,seg-4';`, { what: 'the lines of Speaker 2 alone' });
      check((await lineCount(session)) === '2 of 4 lines', `the count reads ${await lineCount(session)}`);
      await shootBothSizes(session, 'dubbing-project-filtered', ['With milk?', 'Coming right up.', '2 of 4 lines']);
    });
  });
});
