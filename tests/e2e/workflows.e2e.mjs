// End-to-end tests of the Workflows screen in the real program under Xvfb: the empty screen,
// a new workflow from the "Video to SRT" template drawn as a strip of six linked steps, a
// folder of two generated clips picked for its input through the scripted folder dialog, a
// step's settings, a run that transcribes both clips with the fake whisper.cpp and saves an SRT
// beside each, and the workflow saved, then opened again after the program restarts.
// Screenshots of the strip, a step panel and the results go to test-output/screenshots/.
//
//   node tests/e2e/workflows.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test and, last, "e2e: N passed, N failed".
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { check, createSuite, ok, program, shoot, withProgram, fakes, installTranscriptionTools } from './harness.mjs';

const suite = createSuite('workflows');
const { appData, test, work } = suite;
const clips = join(work, 'clips');

// Two short clips with a tone, made by ffmpeg.
function makeClips() {
  mkdirSync(clips, { recursive: true });
  for (const [name, colour] of [['one.mp4', 'navy'], ['two.mp4', 'maroon']]) {
    execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `color=c=${colour}:s=160x90:r=10:d=2`, '-f', 'lavfi', '-i', 'sine=frequency=440:duration=2',
      '-shortest', '-c:v', 'mpeg4', '-c:a', 'aac', '-y', join(clips, name)]);
  }
}

const SCREEN_READY = `
  const h1 = document.querySelector('h1');
  return typeof window.__quilloraEvent === 'function' && !!h1 && h1.textContent === 'Workflows';`;

// What the screen shows now: the cards' labels, the connectors, the status bar and the text.
function screenState(session) {
  return session.execute(`
    const status = document.querySelector('[data-testid="footer-status"]');
    const saved = document.querySelector('[data-testid="saved-state"]');
    return {
      cards: [...document.querySelectorAll('[data-testid="step-card"]')].map((c) => c.getAttribute('aria-label')),
      linked: [...document.querySelectorAll('[data-testid="connector"], [data-testid="row-join"]')].map((c) => c.dataset.linked),
      status: status ? status.textContent : null,
      saved: saved ? saved.textContent : null,
      text: document.body.innerText,
    };`);
}

function clickButton(session, text) {
  return session.execute(
    `const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim().endsWith(arguments[0]) || b.getAttribute('aria-label') === arguments[0]);
     if (!button) return false;
     button.click();
     return true;`,
    [text],
  );
}

async function click(session, text) {
  check(await clickButton(session, text), `no button “${text}”`);
}

function clickCard(session, number) {
  return session.execute(
    `const card = [...document.querySelectorAll('[data-testid="step-card"]')].find((c) => c.getAttribute('aria-label').startsWith('Step ' + arguments[0] + ':'));
     card.click();
     return true;`,
    [number],
  );
}

await suite.finish(async () => {
  check(existsSync(join(fakes, 'fake-whisper')), `no fake whisper.cpp program in ${fakes}`);
  installTranscriptionTools(appData);
  makeClips();
  await withProgram(suite, async (session) => {
    await test('the Workflows screen opens on an empty workflow', async () => {
      await session.navigate('quillora://app/workflows');
      await session.waitFor(SCREEN_READY, { what: 'the Workflows screen' });
      const state = await screenState(session);
      check(state.text.includes('Chain the app\'s tools into a pipeline for one file or a whole folder'), 'no subtitle');
      check(state.text.includes('Build a workflow'), 'no empty state');
      check(state.saved === 'Not saved yet', `saved state ${state.saved}`);
      check(state.status === 'Ready0 steps', `status ${state.status}`);
      await shoot(session, 'workflows-empty.png');
    });

    await test('New → “Video to SRT” draws six numbered, linked steps', async () => {
      await click(session, 'New');
      await session.waitFor(`return document.body.innerText.includes('Start from a template and change anything about it');`, { what: 'the templates dialog' });
      await session.execute(
        `[...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.startsWith('Video to SRT')).click(); return true;`,
      );
      await session.waitFor(`return document.querySelectorAll('[data-testid="step-card"]').length === 6;`, { what: 'the six steps' });
      const state = await screenState(session);
      const titles = state.cards.map((label) => label.split('. ')[0]);
      check(
        JSON.stringify(titles) ===
          JSON.stringify(['Step 1: Video or audio files', 'Step 2: Inspect media', 'Step 3: Select audio track', 'Step 4: Transcribe', 'Step 5: Create subtitle file', 'Step 6: Export']),
        `cards ${JSON.stringify(titles)}`,
      );
      check(state.linked.length === 5 && state.linked.every((linked) => linked === 'true'), `links ${JSON.stringify(state.linked)}`);
      check(state.text.includes('Also uses step 1'), 'Transcribe does not say it also uses the input');
      check(state.status.startsWith('Ready6 steps · 1 step needs attention'), `status ${state.status}`);
      check(state.saved === 'Not saved yet', `saved state ${state.saved}`);
      await shoot(session, 'workflows-strip.png');
    });

    await test('a folder picked through the dialog goes into the input, and its card counts it', async () => {
      await clickCard(session, 1);
      await session.waitFor(`return document.body.innerText.includes('Step 1 · Video or audio files');`, { what: 'the input step panel' });
      await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'open', answer: [clips] }] });
      await click(session, 'Add folder');
      await session.waitFor(
        `return [...document.querySelectorAll('[data-testid="step-card"]')][0].getAttribute('aria-label') === 'Step 1: Video or audio files. 1 file or folder';`,
        { what: 'the folder on the input card' },
      );
      const state = await screenState(session);
      check(state.text.includes(clips), 'the folder is not listed in the panel');
      check(state.saved === 'Unsaved changes', `saved state ${state.saved}`);
      check(state.status.startsWith('Ready6 steps'), `status ${state.status}`);
    });

    await test('a step panel shows what feeds each input and the step’s settings', async () => {
      await clickCard(session, 4);
      await session.waitFor(`return document.body.innerText.includes('Step 4 · Transcribe');`, { what: 'the Transcribe panel' });
      const feeds = await session.execute(
        `return [...document.querySelectorAll('[data-testid="step-panel"] select')].slice(0, 2).map((s) => s.options[s.selectedIndex].text);`,
      );
      check(
        JSON.stringify(feeds) === JSON.stringify(['Step 1 · Video or audio files → Video', 'Step 3 · Select audio track → Audio track']),
        `feeds ${JSON.stringify(feeds)}`,
      );
      check((await screenState(session)).text.includes('Name on the card'), 'no card name field');
      await shoot(session, 'workflows-step-panel.png');
    });

    await test('Run transcribes both clips: each file “Done”, an English SRT beside each, and the saved files listed', async () => {
      await click(session, 'Run');
      await session.waitFor(
        `const rows = [...document.querySelectorAll('[data-testid="job-row"]')];
         return rows.length === 2 && rows.every((row) => row.innerText.includes('Done'));`,
        { what: 'both files done', timeoutMs: 120000 },
      );
      const results = await session.execute(`return {
        rows: [...document.querySelectorAll('[data-testid="job-row"]')].map((row) => row.innerText),
        status: document.querySelector('[data-testid="run-status"]').innerText.trim(),
      };`);
      check(results.rows[0].includes('one.mp4') && results.rows[1].includes('two.mp4'), `rows ${JSON.stringify(results.rows)}`);
      check(results.status === 'Finished', `run status ${results.status}`);
      for (const name of ['one.en.srt', 'two.en.srt']) {
        const path = join(clips, name);
        check(existsSync(path), `${name} was not saved beside the clips: ${JSON.stringify(readdirSync(clips))}`);
        check(/^1\r?\n\d\d:\d\d:\d\d,\d{3} --> /.test(readFileSync(path, 'utf8')), `${name} is not SRT`);
      }
      // The results sit below the step panel: every scrolling box around them scrolls to its end.
      await session.execute(`
        for (let box = document.querySelector('[data-testid="run-results"]'); box; box = box.parentElement) {
          if (box.scrollHeight > box.clientHeight) box.scrollTop = box.scrollHeight;
        }
        document.scrollingElement.scrollTop = document.scrollingElement.scrollHeight;
        return true;`);
      await shoot(session, 'workflows-results.png');
      await session.execute(`[...document.querySelectorAll('[role="tab"]')].find((tab) => tab.textContent.startsWith('Saved')).click(); return true;`);
      await session.waitFor(`return document.querySelectorAll('[data-testid="saved-file"]').length === 2;`, { what: 'the two saved files' });
      const saved = await session.execute(`return [...document.querySelectorAll('[data-testid="saved-file"]')].map((row) => row.innerText);`);
      check(saved.some((row) => row.includes('one.en.srt')) && saved.some((row) => row.includes('two.en.srt')), `saved ${JSON.stringify(saved)}`);
    });

    await test('Save writes the workflow into the application data and says so', async () => {
      await click(session, 'Save');
      await session.waitFor(`return document.body.innerText.includes('Saved “Video to SRT”.');`, { what: 'the saved notice' });
      const state = await screenState(session);
      check(state.saved === 'Saved', `saved state ${state.saved}`);
      const folder = join(appData, 'workflows');
      const saved = existsSync(folder) ? readdirSync(folder).filter((name) => name.endsWith('.json')) : [];
      check(saved.length === 1, `saved files ${JSON.stringify(saved)}`);
      const file = JSON.parse(readFileSync(join(folder, saved[0]), 'utf8'));
      check(file.name === 'Video to SRT' && file.nodes.length === 6, `saved ${file.name} with ${file.nodes.length} steps`);
      check(JSON.stringify(file.nodes[0].config.paths) === JSON.stringify([clips]), `input paths ${JSON.stringify(file.nodes[0].config.paths)}`);
    });
  }, { ready: null });

  await withProgram(suite, async (session) => {
    await test('after a restart, Open lists the saved workflow and opens it', async () => {
      await session.navigate('quillora://app/workflows');
      await session.waitFor(SCREEN_READY, { what: 'the Workflows screen' });
      await click(session, 'Open');
      await session.waitFor(
        `return [...document.querySelectorAll('[data-testid="saved-workflow"]')].some((row) => row.innerText.includes('Video to SRT') && row.innerText.includes('6 steps · saved'));`,
        { what: 'the saved workflow in the list' },
      );
      await session.execute(
        `[...document.querySelector('[data-testid="saved-workflow"]').querySelectorAll('button')].find((b) => b.textContent.trim() === 'Open').click(); return true;`,
      );
      await session.waitFor(`return document.querySelectorAll('[data-testid="step-card"]').length === 6;`, { what: 'the reopened steps' });
      const state = await screenState(session);
      check(state.saved === 'Saved', `saved state ${state.saved}`);
      check(state.cards[0] === 'Step 1: Video or audio files. 1 file or folder', `input card ${state.cards[0]}`);
      check(!state.text.includes('Open a workflow'), 'the open dialog stayed open');
    });
  }, { ready: null });
});
