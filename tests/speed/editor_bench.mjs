// The Edit Subtitles screen's figures in the real program (scripts/bench editor runs it under
// xvfb-run): for a 1,500-cue and a 10,000-cue SubRip file, the time from "Open subtitles" to
// the filled table, and the time each edit takes the page (bold, undo, redo, split and merge
// through the toolbar: from the click until the page has applied and laid out its new state,
// and from there until the next frame is drawn), as medians
// over the rounds; then the page's memory (the program's whole process tree, PSS) after
// opening the 10,000 cues, at its peak while the table is scrolled a page every frame, and
// after the scroll.
//
//   node tests/speed/editor_bench.mjs PROGRAM [--rounds N]
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { createSuite, ok, withProgram } from '../e2e/harness.mjs';
import { tenThousandCues } from '../e2e/subtitleFixtures.mjs';

const roundsFlag = process.argv.indexOf('--rounds');
const rounds = roundsFlag > 0 ? Math.max(1, Number(process.argv[roundsFlag + 1]) || 1) : 15;
const suite = createSuite('editor-bench');
const folder = mkdtempSync(join(tmpdir(), 'editor-bench-'));

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// PSS of every process whose command line names the program (the program and its web
// processes), in MiB.
function programPssMiB(program) {
  let kib = 0;
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const command = readFileSync(`/proc/${name}/cmdline`, 'utf8');
      if (!command.includes(program) && !command.includes('WebKitWebProcess') && !command.includes('WebKitNetworkProcess')) continue;
      const match = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${name}/smaps_rollup`, 'utf8'));
      if (match) kib += Number(match[1]);
    } catch {
      /* ended meanwhile */
    }
  }
  return kib / 1024;
}

// Runs an action in the page and answers two times in milliseconds: until the page's script
// has applied it (the store and React's render and commit, which run in the click and the
// microtasks after it) and laid it out, and from there until the next frame has been drawn.
const TIMED = `
  const [action, done] = arguments;
  const press = (label) => [...document.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === label && !b.disabled);
  const row = (i) => document.querySelectorAll('[data-block-id]')[i];
  const pick = (i, shiftKey = false) => row(i).dispatchEvent(new MouseEvent('mousedown', { bubbles: true, shiftKey }));
  const actions = {
    bold: () => press('Bold (Ctrl+B)').click(),
    undo: () => press('Undo (Ctrl+Z)').click(),
    redo: () => press('Redo (Ctrl+Y)').click(),
    split: () => press('Split at the playhead').click(),
    merge: () => press('Merge the selected subtitles').click(),
  };
  // The rows to act on are chosen first and drawn, so only the edit is timed.
  if (action === 'merge') { pick(20); pick(21, true); } else if (action !== 'undo' && action !== 'redo') pick(20);
  requestAnimationFrame(() => setTimeout(async () => {
    const started = performance.now();
    actions[action]();
    await Promise.resolve();
    await Promise.resolve();
    void document.body.offsetHeight;
    const applied = performance.now();
    requestAnimationFrame(() => setTimeout(() => done([applied - started, performance.now() - applied]), 0));
  }, 0));`;

async function openFile(session, path, count) {
  await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'open', answer: [path] }] });
  return session.executeAsync(
    `const [count, done] = arguments;
     const started = performance.now();
     [...document.querySelectorAll('button')].find((b) => b.textContent.trim().endsWith('Open subtitles') && !b.disabled).click();
     const wait = () => (new RegExp(count + ' subtitles').test(document.body.innerText) && document.querySelector('[data-block-id]')
       ? done(performance.now() - started) : requestAnimationFrame(wait));
     requestAnimationFrame(wait);`,
    [count === 10000 ? '10,?000' : '1,?500'],
  );
}

async function clearFile(session) {
  if (await session.execute(`return document.body.innerText.includes('Unsaved changes');`)) {
    await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'ask', answer: true }] });
  }
  await session.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim().endsWith('Clear file')).click(); return true;`);
  await session.waitFor(`return document.body.innerText.includes('No file open');`, { what: 'the empty editor' });
}

const SCROLL = `
  const [frames, done] = arguments;
  const scroller = document.querySelector('[data-testid="block-rows"]');
  let n = 0;
  const frame = () => { scroller.scrollTop += scroller.clientHeight; if (++n < frames) requestAnimationFrame(frame); else done(true); };
  requestAnimationFrame(frame);`;

await suite.finish(async () => {
  await withProgram(suite, async (session) => {
    await session.setTimeouts(120000);
    await session.setWindowRect({ width: 1280, height: 900 });
    await session.execute(`localStorage.setItem('darkMode', 'false'); localStorage.removeItem('subtitleLayoutSettings'); return true;`);
    await session.navigate('quillora://app/edit');
    await session.waitFor(`return document.body.innerText.includes('No file open');`, { what: 'the empty editor' });
    console.log(`editor, medians over ${rounds} rounds (ms)`);
    for (const count of [1500, 10000]) {
      const path = join(folder, `cues-${count}.srt`);
      writeFileSync(path, tenThousandCues(count));
      const opens = [];
      const times = { bold: [], undo: [], redo: [], split: [], merge: [] };
      for (let round = 0; round < Math.min(rounds, 5); round++) {
        opens.push(await openFile(session, path, count));
        if (round < Math.min(rounds, 5) - 1) await clearFile(session);
      }
      for (let round = 0; round < rounds; round++) {
        for (const action of Object.keys(times)) times[action].push(await session.executeAsync(TIMED, [action]));
        // The split and merge are undone, so every round edits the same rows.
        await session.executeAsync(TIMED, ['undo']);
        await session.executeAsync(TIMED, ['undo']);
      }
      const figures = Object.entries(times)
        .map(([action, values]) => `${action} ${median(values.map(([script]) => script)).toFixed(1)} (+${median(values.map(([, frame]) => frame)).toFixed(0)})`)
        .join(', ');
      console.log(`  ${count.toLocaleString('en-US')} cues: open ${median(opens).toFixed(0)}; edits, applied and laid out (+ until the next frame is drawn): ${figures}`);
      if (count === 10000) {
        const program = process.argv[2];
        const opened = programPssMiB(program);
        let peak = opened;
        const sampler = setInterval(() => (peak = Math.max(peak, programPssMiB(program))), 250);
        await session.executeAsync(SCROLL, [120]);
        clearInterval(sampler);
        const after = programPssMiB(program);
        console.log(`  memory (PSS of the program's processes, MiB): after opening ${opened.toFixed(0)}, peak while scrolling ${peak.toFixed(0)} (${(peak / opened).toFixed(2)}x), after the scroll ${after.toFixed(0)}`);
      }
      await clearFile(session);
    }
  });
  rmSync(folder, { recursive: true, force: true });
});
