// End-to-end tests of the Workflows screen in the real program under Xvfb: the empty screen,
// a new workflow from the "Video to SRT" template drawn as a strip of six linked steps, a
// folder of two generated clips picked for its input through the scripted folder dialog, a
// step's settings, a run that transcribes both clips with the fake whisper.cpp and saves an SRT
// beside each, and the workflow saved, then opened again after the program restarts.
// Then "Folder to audio files" over sixteen generated clips, stopped part-way: the counts, the
// step cards, the rows, the log and the files on disk all say how far it got.
// Screenshots of the strip, a step panel and the results go to test-output/screenshots/.
//
//   node tests/e2e/workflows.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test and, last, "e2e: N passed, N failed".
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { check, createSuite, ok, program, shoot, withProgram, fakes, installTranscriptionTools } from './harness.mjs';

function openTab(session, name) {
  return session.execute(`[...document.querySelectorAll('[role="tab"]')].find((tab) => tab.textContent.startsWith(arguments[0])).click(); return true;`, [name]);
}

// Scrolls every box around the results to its end, so a screenshot shows them.
function scrollToResults(session) {
  return session.execute(`
    for (let box = document.querySelector('[data-testid="run-results"]'); box; box = box.parentElement) {
      if (box.scrollHeight > box.clientHeight) box.scrollTop = box.scrollHeight;
    }
    document.scrollingElement.scrollTop = document.scrollingElement.scrollHeight;
    return true;`);
}

const suite = createSuite('workflows');
const { appData, test, work } = suite;
const clips = join(work, 'clips');
const longClips = join(work, 'long clips');
const LONG_CLIPS = 16;

// Sixteen one-minute clips with a tone, for a run long enough to stop part-way.
function makeLongClips() {
  mkdirSync(longClips, { recursive: true });
  for (let i = 1; i <= LONG_CLIPS; i++) {
    execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=teal:s=96x54:r=2:d=60', '-f', 'lavfi', '-i', `sine=frequency=${200 + i * 20}:duration=60`,
      '-shortest', '-c:v', 'mpeg4', '-c:a', 'aac', '-y', join(longClips, `clip ${String(i).padStart(2, '0')}.mp4`)]);
  }
}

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
  makeLongClips();
  await withProgram(suite, async (session) => {
    await test('the Workflows screen opens on an empty workflow', async () => {
      await session.navigate('quillora://app/workflows');
      await session.waitFor(SCREEN_READY, { what: 'the Workflows screen' });
      const state = await screenState(session);
      check(state.text.includes('Chain the app\'s tools into a pipeline for one file or a whole folder'), 'no subtitle');
      check(state.text.includes('Build a workflow'), 'no empty state');
      check(state.saved === 'Not saved yet', `saved state ${state.saved}`);
      // An empty workflow's checks already say what Run would refuse with.
      check(state.status === '1 problem0 steps', `status ${state.status}`);
      check(state.text.includes('Add an input node to say which files to process.'), 'the checks do not ask for an input');
      check(!state.text.includes('Nothing stands in the way of running this workflow.'), 'the checks say nothing stands in the way');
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

  await withProgram(suite, async (session) => {
    let finished = 0;
    await test('“Folder to audio files” over sixteen clips, stopped part-way: counts, cards and rows tell how far it got', async () => {
      await session.navigate('quillora://app/workflows');
      await session.waitFor(SCREEN_READY, { what: 'the Workflows screen' });
      await click(session, 'New');
      await session.waitFor(`return document.body.innerText.includes('Start from a template and change anything about it');`, { what: 'the templates dialog' });
      await session.execute(
        `[...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.startsWith('Folder to audio files')).click(); return true;`,
      );
      await session.waitFor(`return document.querySelectorAll('[data-testid="step-card"]').length === 5;`, { what: 'the five steps' });
      await clickCard(session, 1);
      await session.waitFor(`return document.body.innerText.includes('Step 1 · Video or audio files');`, { what: 'the input step panel' });
      await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'open', answer: [longClips] }] });
      await click(session, 'Add folder');
      await session.waitFor(
        `return [...document.querySelectorAll('[data-testid="step-card"]')][0].getAttribute('aria-label') === 'Step 1: Video or audio files. 1 file or folder';`,
        { what: 'the folder on the input card' },
      );
      await click(session, 'Run');
      // Stop in the same turn as three files are seen done, so the run cannot finish first.
      await session.waitFor(
        `const done = [...document.querySelectorAll('[data-testid="job-row"]')].filter((row) => row.innerText.includes('Done')).length;
         if (done < 3) return false;
         [...document.querySelectorAll('[data-testid="run-results"] button')].find((b) => b.textContent.trim().endsWith('Stop')).click();
         return true;`,
        { what: 'three files done', timeoutMs: 120000 },
      );
      await session.waitFor(`return document.querySelector('[data-testid="run-status"]').innerText.trim() === 'Stopped';`, { what: 'the stopped run', timeoutMs: 60000 });
      const results = await session.execute(`return {
        rows: [...document.querySelectorAll('[data-testid="job-row"]')].map((row) => row.innerText.replace(/\\s+/g, ' ').trim()),
        rollUps: [...document.querySelectorAll('[data-testid="step-card"]')].map((card) => {
          const roll = card.querySelector('[data-testid="roll-up"]');
          return roll ? { text: roll.innerText.trim(), title: roll.getAttribute('title') } : null;
        }),
        text: document.body.innerText,
      };`);
      const done = results.rows.filter((row) => row.endsWith('Done'));
      const stopped = results.rows.filter((row) => row.endsWith('Stopped'));
      finished = done.length;
      check(results.rows.length === LONG_CLIPS, `rows ${results.rows.length}`);
      check(finished >= 3 && stopped.length >= 1 && finished + stopped.length === LONG_CLIPS, `done ${finished}, stopped ${stopped.length}`);
      check(results.text.includes(`${finished} done · 0 failed · ${stopped.length} stopped`), 'no counts line for the stop');
      for (const row of done) check(row.includes('5/5 steps'), `done row ${row}`);
      for (const row of stopped) {
        check(!row.includes('5/5 steps') && !row.includes('Export ·'), `a stopped row claims the whole way: ${row}`);
        check(/(Video or audio files|Inspect media|Select audio track|Extract audio) [0-3]\/5 steps Stopped$/.test(row.replace(/^.*?\.mp4 /, '')), `stopped row ${row}`);
      }
      // The input step read every clip; Extract audio and Export count only the finished files.
      for (const [card, name] of [[3, 'Extract audio'], [4, 'Export']]) {
        const roll = results.rollUps[card];
        check(roll !== null && roll.text === `${finished}/${LONG_CLIPS}`, `${name} card shows ${JSON.stringify(roll)}`);
        check(roll.title.startsWith(`Done for ${finished} of ${LONG_CLIPS} files, stopped for `), `${name} card tooltip ${roll.title}`);
      }
      await scrollToResults(session);
      await shoot(session, 'workflows-stopped-files-1280.png');
    });

    await test('the log records the stop, each unfinished clip and the tally', async () => {
      await openTab(session, 'Log');
      const lines = await session.execute(`return [...document.querySelectorAll('[data-testid="run-results"] li')].map((li) => li.innerText.replace(/\\s+/g, ' ').trim());`);
      const unfinished = LONG_CLIPS - finished;
      check(lines.some((line) => line.endsWith('Stop asked: no new file will start, and the steps under way are asked to stop.')), 'no line for the stop');
      const perClip = lines.filter((line) => /clip \d\d\.mp4: (Not finished: stopped during (Video or audio files|Inspect media|Select audio track|Extract audio)\.|Not started\.)$/.test(line.replace(/^\d\d:\d\d:\d\d /, '')));
      check(perClip.length === unfinished, `${perClip.length} lines for ${unfinished} unfinished clips: ${JSON.stringify(lines.slice(-5))}`);
      check(lines.at(-1).endsWith(`${finished} of ${LONG_CLIPS} files finished; ${unfinished} not finished.`), `last line ${lines.at(-1)}`);
      await scrollToResults(session);
      await shoot(session, 'workflows-stopped-log-1280.png');
    });

    await test('on disk: one whole FLAC per finished clip and no partial file', async () => {
      const names = readdirSync(longClips);
      const flac = names.filter((name) => name.endsWith('.flac'));
      check(flac.length === finished, `${flac.length} FLAC files for ${finished} finished clips: ${JSON.stringify(names)}`);
      check(!names.some((name) => name.includes('.partial-') || name.endsWith('.tmp')), `partial files left: ${JSON.stringify(names)}`);
      for (const name of flac) check(readFileSync(join(longClips, name)).subarray(0, 4).toString('latin1') === 'fLaC', `${name} is not FLAC`);
    });

    await test('at 1024 × 768 the stopped results still read', async () => {
      await session.setWindowRect({ width: 1024, height: 768 });
      await openTab(session, 'Files');
      await scrollToResults(session);
      await shoot(session, 'workflows-stopped-files-1024.png');
      await openTab(session, 'Log');
      await scrollToResults(session);
      await shoot(session, 'workflows-stopped-log-1024.png');
      await session.setWindowRect({ width: 1280, height: 900 });
    });
  }, { ready: null });
});
