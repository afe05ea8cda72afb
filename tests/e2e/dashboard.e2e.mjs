// End-to-end tests of the Dashboard and the General settings screen in the real program under
// Xvfb: a seeded activity history read from "activity_log.json", the default-model repair
// against the models folder, and screenshots of both screens in test-output/screenshots/.
//
//   node tests/e2e/dashboard.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test and, last, "e2e: N passed, N failed".
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { check, createSuite, ok, recordBridgeCalls, shoot, spelledOutIcons, waitForBridgeAnswer, waitUntil, withProgram } from './harness.mjs';

const suite = createSuite('dashboard');
const { appData, test } = suite;

const DAY = 86_400_000;

// A month of history: transcriptions in three languages with two models, translations,
// extractions, conversions, a YouTube transcript, embeddings and a dub.
function seededHistory(now) {
  const events = [];
  const add = (daysAgo, event) => events.push({ ...event, at: now - daysAgo * DAY - 3_600_000 });
  const languages = ['nl', 'en', 'de', 'nl', 'en', 'nl'];
  for (let day = 27; day >= 0; day -= 2) {
    add(day, { kind: 'transcribe', cues: 40 + day * 7, seconds: 600 + day * 60, language: languages[day % 6], model: day % 3 ? 'base' : 'large-v3' });
  }
  for (const day of [20, 12, 5, 1]) add(day, { kind: 'translate', cues: 150 + day * 5, language: 'nl', target: day % 2 ? 'en' : 'fr' });
  for (const day of [18, 9, 3]) add(day, { kind: 'extract', cues: 310, seconds: 2700 });
  for (const day of [15, 4]) add(day, { kind: 'convert', cues: 88 });
  add(7, { kind: 'youtube', cues: 120, seconds: 900, language: 'en' });
  add(6, { kind: 'embed', cues: 0 });
  add(2, { kind: 'embed', cues: 0 });
  add(1, { kind: 'dub', cues: 64, seconds: 410, language: 'nl', target: 'en', model: 'chatterbox' });
  return events.sort((a, b) => a.at - b.at);
}

function seedProgramFolders(events) {
  mkdirSync(join(appData, 'models'), { recursive: true });
  writeFileSync(join(appData, 'activity_log.json'), JSON.stringify({ version: 1, events }, null, 2));
  // Two Whisper models, so the default "medium" stored below has to be repaired to "base".
  for (const name of ['tiny', 'base']) writeFileSync(join(appData, 'models', `ggml-${name}.bin`), '');
}

function text(session) {
  return session.execute('return document.body.innerText;');
}

await suite.finish(async () => {
  const events = seededHistory(Date.now());
  seedProgramFolders(events);
  const created = events.filter((e) => ['transcribe', 'extract', 'convert', 'youtube'].includes(e.kind)).reduce((sum, e) => sum + e.cues, 0);

  await withProgram(suite, async (session) => {
    await session.execute(`localStorage.setItem('darkMode', 'false'); localStorage.setItem('transcriptionModel', 'medium'); return true;`);

    await test('the Dashboard reads the seeded history', async () => {
      await session.navigate('quillora://app/');
      await session.waitFor(`return document.body.innerText.includes('recorded on this computer');`, { what: 'the loaded activity log' });
      const page = await text(session);
      check(page.includes(`${events.length} jobs recorded on this computer`), `footer count in ${JSON.stringify(page.slice(-300))}`);
      const createdShown = await session.execute(`return arguments[0].toLocaleString();`, [created]);
      check(page.includes(createdShown), `"Subtitles created" ${createdShown} not shown in ${JSON.stringify(page.slice(0, 600))}`);
      for (const label of ['Dutch', 'French', 'Large (v3)', 'YouTube transcripts', 'Dubbed', 'in the last 30 days', 'Clear history']) {
        check(page.includes(label), `"${label}" not shown`);
      }
      check(!page.includes('Nothing yet.'), 'the empty-log notice is shown');
      const filled = await session.execute(`return [...document.querySelectorAll('[role=img] [data-filled]')].filter((c) => c.dataset.filled !== '0').length;`);
      check(filled >= 14, `only ${filled} chart columns filled`);
      await shoot(session, 'dashboard-history.png');
    });

    await test('every icon on the Dashboard is drawn by the icon font, none spelled out', async () => {
      await session.executeAsync(`const done = arguments[0]; document.fonts.ready.then(() => done(true));`);
      const icons = await session.execute(`return document.querySelectorAll('.material-symbols-outlined').length;`);
      check(icons >= 5, `only ${icons} icons on the Dashboard`);
      const spelled = await spelledOutIcons(session);
      check(spelled.length === 0, `icons spelled out: ${JSON.stringify(spelled)}`);
      // The same measure tells a name outside the font.
      await session.execute(`const el = document.createElement('span'); el.id = 'icon-probe';
        el.className = 'material-symbols-outlined'; el.textContent = 'not_an_icon_here'; document.body.append(el); return true;`);
      const probe = await spelledOutIcons(session);
      await session.execute(`document.getElementById('icon-probe').remove(); return true;`);
      check(probe.length === 1 && probe[0].name === 'not_an_icon_here', `an unknown name measured ${JSON.stringify(probe)}`);
    });

    await test('Clear history asks first: Cancel keeps the file, Clear empties it', async () => {
      const logFile = join(appData, 'activity_log.json');
      const storedCount = () => JSON.parse(readFileSync(logFile, 'utf8')).events.length;
      const clickClear = async (answer) => {
        await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'ask', answer }] });
        await session.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent.includes('Clear history')).click(); return true;`);
      };
      await recordBridgeCalls(session);
      await clickClear(false);
      const after = await waitForBridgeAnswer(session, 'host:dialog.ask', 'the page to have the Cancel answer to its question');
      check(after.length === 0, `after Cancel the page called ${JSON.stringify(after)}`);
      check(storedCount() === events.length, `after Cancel the file holds ${storedCount()} events`);
      check((await text(session)).includes(`${events.length} jobs recorded on this computer`), 'Cancel cleared the page');
      await clickClear(true);
      await session.waitFor(`return document.body.innerText.includes('0 jobs recorded on this computer') && document.body.innerText.includes('Nothing yet.');`, {
        what: 'the cleared Dashboard',
      });
      await waitUntil(() => storedCount() === 0, { what: 'activity_log.json saved empty after Clear' });
    });

    await test('General settings shows the defaults and repairs the default model', async () => {
      await session.navigate('quillora://app/settings/general');
      const readState = `const select = document.querySelector('#default-model:not([disabled])');
        if (!document.body.innerText.includes('Settings saved automatically') || !select) return null;
        return {
          model: select.value,
          stored: localStorage.getItem('transcriptionModel'),
          layout: localStorage.getItem('subtitleLayoutSettings'),
          options: [...select.options].map((o) => o.textContent),
        };`;
      // The stored "medium" is repaired once the models folder has been read, which may come
      // after the screen has first drawn its list of installed models.
      let state = null;
      await waitUntil(
        async () => {
          state = await session.execute(readState);
          return state && state.model === 'base' && state.stored === 'base';
        },
        {
          what: 'the General screen with its installed models and the default model repaired to "base"',
          detail: () => `the screen read ${JSON.stringify(state)}`,
        },
      );
      check(JSON.stringify(state.options) === JSON.stringify(['Tiny (Fastest)', 'Base (Fast)']), `options ${JSON.stringify(state.options)}`);
      check(state.layout && JSON.parse(state.layout).maxCharsPerLine === 42, `layout ${state.layout}`);
      const page = await text(session);
      for (const label of ['Default transcription settings', 'Subtitle layout', 'Appearance', 'Needs the Silero VAD model']) {
        check(page.toLowerCase().includes(label.toLowerCase()), `"${label}" not shown`);
      }
      await shoot(session, 'settings-general-screen.png');
    });
  });
});
