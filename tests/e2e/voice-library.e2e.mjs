// End-to-end tour of the Voice library screen in the real program under Xvfb, as a new user
// meets it: a recording added as a new voice in a new cast, the library backed up to one voice
// pack, the voice deleted and brought back by importing the backup, and its sample played
// through the local media server. Dialog answers are scripted; screenshots at both window sizes.
//
//   node tests/e2e/voice-library.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test and, last, "e2e: N passed, N failed".
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { atSize, bodyText, check, clickOrFail, createSuite, ok, shootBothSizes, withProgram } from './harness.mjs';

const suite = createSuite('voice-library', { home: true });
const { home, test } = suite;

const recording = join(home, 'Recordings', 'Anna reading.wav');
const backups = join(home, 'Backups');
const backup = join(backups, 'voices');

const answer = (session, ...answers) => ok(session, 'host:test.dialog-answers', { answers });

// Clicks the enabled button with that accessible name inside the element `within` selects.
async function clickLabelled(session, within, label) {
  await session.waitFor(
    `const [within, label] = arguments;
     const button = document.querySelector(within)?.querySelector('button[aria-label="' + label + '"]');
     if (!button || button.disabled) return false;
     button.click();
     return true;`,
    { what: `an enabled "${label}" in ${within}`, args: [within, label] },
  );
}

const annaCard = '[role="group"][aria-label="Anna"]';
const shows = (text) => `return document.body.innerText.includes(${JSON.stringify(text)});`;

await suite.finish(async () => {
  mkdirSync(join(home, 'Recordings'), { recursive: true });
  mkdirSync(backups, { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=220:duration=5:sample_rate=24000', '-ac', '1', '-c:a', 'pcm_s16le', recording]);

  await withProgram(suite, async (session) => {
    await test('an empty library says how voices get there and offers no backup', async () => {
      await session.navigate('quillora://app/dubbing/voices');
      await session.waitFor(shows('No voices yet'), { what: 'the empty Voice library' });
      const backUp = await session.execute(`return [...document.querySelectorAll('button')].find((b) => b.textContent.trim().endsWith('Back up'))?.disabled;`);
      check(backUp === true, 'Back up is enabled in an empty library');
      check(!(await bodyText(session)).includes('Show folder'), 'Show folder shows in an empty library');
    });

    await test('a 5 s recording is saved as the new voice Anna in the new cast Film', async () => {
      await answer(session, { kind: 'open', answer: [recording] });
      await clickOrFail(session, 'Add recording');
      await session.waitFor(`return !!document.querySelector('[role="dialog"]');`, { what: 'the save dialog' });
      await session.execute(
        `const set = (input, value) => {
           const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), 'value').set;
           setter.call(input, value);
           input.dispatchEvent(new Event(input.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
         };
         const byLabel = (text) => document.getElementById([...document.querySelectorAll('[role="dialog"] label')].find((l) => l.textContent.startsWith(text)).htmlFor);
         set(byLabel('Name'), 'Anna');
         set(byLabel('Add to a cast'), '__new');
         return true;`,
      );
      await session.waitFor(`return [...document.querySelectorAll('[role="dialog"] label')].some((l) => l.textContent.startsWith('Cast name'));`, { what: 'the cast name field' });
      await session.execute(
        `const label = [...document.querySelectorAll('[role="dialog"] label')].find((l) => l.textContent.startsWith('Cast name'));
         const input = document.getElementById(label.htmlFor);
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'Film');
         input.dispatchEvent(new Event('input', { bubbles: true }));
         return true;`,
      );
      await shootBothSizes(session, 'voice-save-dialog', [
        'Save to the voice library',
        'The voice library is kept on this computer, so a voice sounds the same in every video you dub.',
        'A speaker of the same name is offered this voice first.',
        'Shown again whenever the voice is shared.',
        'Optional. A cast groups voices, e.g. a series, and narrows the list when you choose a voice.',
      ]);
      await clickOrFail(session, 'Save voice');
      await session.waitFor(shows('Saved to Anna.'), { what: 'the saved voice', timeoutMs: 30000 });
      const text = await bodyText(session);
      check(text.includes('The voice library has no backup'), `no backup warning after the first voice:\n${text}`);
      check(text.includes('1 voice · 1 cast'), `the footer does not count the voice and the cast:\n${text}`);
    });

    await test('Back up writes one voice pack, named .voicepack although typed without it', async () => {
      await answer(session, { kind: 'save', answer: backup });
      await clickOrFail(session, 'Back up now');
      await session.waitFor(shows('1 voice (1 sample) saved to voices.voicepack.'), { what: 'the backup', timeoutMs: 30000 });
      check(existsSync(`${backup}.voicepack`), 'no voices.voicepack was written');
      check(!(await bodyText(session)).includes('The voice library has no backup'), 'the backup warning stays after a backup');
    });

    await test('deleting Anna asks first, then she is gone', async () => {
      await answer(session, { kind: 'ask', answer: true });
      await clickLabelled(session, annaCard, 'Delete Anna');
      await session.waitFor(`return !document.querySelector(${JSON.stringify(annaCard)});`, { what: 'Anna deleted' });
      await session.waitFor(shows('No voices yet'), { what: 'the empty library again' });
    });

    await test('importing the backup brings Anna back into her cast, and her sample plays', async () => {
      await answer(session, { kind: 'open', answer: [`${backup}.voicepack`] });
      await clickOrFail(session, 'Import');
      await session.waitFor(`return !!document.querySelector('[role="dialog"]');`, { what: 'the import dialog', timeoutMs: 30000 });
      await session.execute(`[...document.querySelectorAll('[role="dialog"] label')].find((l) => l.textContent.includes('I have permission to use these voices')).click(); return true;`);
      await session.execute(`[...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim().endsWith('Import')).click(); return true;`);
      await session.waitFor(shows('Imported from voices.voicepack: 1 voice added'), { what: 'the import result', timeoutMs: 30000 });
      await session.waitFor(`return !!document.querySelector(${JSON.stringify(annaCard)});`, { what: 'Anna back in the list' });
      const badges = await session.execute(`return document.querySelector(arguments[0]).innerText;`, [annaCard]);
      check(/Film/i.test(badges), `Anna is not in the cast Film:\n${badges}`);
      await shootBothSizes(session, 'voice-library-imported', [
        'Voices kept on this computer, so an actor sounds the same in every video you dub.',
        'Imported from voices.voicepack: 1 voice added',
        'A cast groups voices, e.g. a series or a film\'s actors, to share together and to narrow the list when choosing a voice.',
        '5.0 s · Anna reading.wav · added',
        'Speaks',
        '1 voice · 1 cast',
      ]);
      for (const [width, height] of [[1024, 768], [1280, 900]]) {
        await atSize(session, width, height);
        const right = await session.execute(
          `const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim().endsWith('Show folder')); return button.getBoundingClientRect().right - window.innerWidth;`,
        );
        check(right <= 0, `${width} x ${height}: Show folder ends ${right} px past the window`);
      }
      // A real click, as the user's: the web view lets audio start only from the user's input.
      await session.clickElement(await session.findElement(`${annaCard} button[aria-label="Play sample"]`));
      const PLAYBACK_ERROR = 'This audio could not be played.';
      await session.waitFor(
        `return !!document.querySelector(arguments[0])?.querySelector('button[aria-label="Stop"]') || document.body.innerText.includes(arguments[1]);`,
        { what: 'the sample playing', args: [annaCard, PLAYBACK_ERROR], timeoutMs: 15000 },
      );
      check(!(await bodyText(session)).includes(PLAYBACK_ERROR), 'the sample could not be played');
    });
  });
});
