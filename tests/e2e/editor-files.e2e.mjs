// End-to-end: the Edit Subtitles screen with a large real file in the real program under Xvfb.
// A short H.264 clip with a 10,000-cue SubRip file beside it (UTF-8 with a byte-order mark and
// CRLF line ends, two speakers in every fifth cue, long lines in every third) is opened as a
// video and its sidecar track. At 1280 x 900 with the video beside the table: two speakers keep
// their two lines, no cell cuts its text, a fast scroll (a page every frame) leaves no frame
// without a row in view, and the first keystroke in a cell shows "Unsaved changes" while the
// cell still has the cursor; saving keeps the byte-order mark and CRLF. At 1024 x 768 the table
// has at least half the window's height, with the video under it and with the file opened
// alone. Screenshots go to
// test-output/screenshots/editor-files-*.png.
//
//   node tests/e2e/editor-files.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test and, last, "e2e: N passed, N failed".
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { check, createSuite, ok, shoot, withProgram } from './harness.mjs';
import { tenThousandCues } from './subtitleFixtures.mjs';

const suite = createSuite('editor-files');
const { test, work } = suite;
const clips = join(work, 'clips');
const CLIP = join(clips, 'harbour.mp4');
const SRT = join(clips, 'harbour.srt');

function makeFiles() {
  mkdirSync(clips, { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=640x360:rate=25', '-f', 'lavfi', '-i', 'sine=frequency=330:sample_rate=44100',
    '-t', '20', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', CLIP]);
  writeFileSync(SRT, tenThousandCues());
}

function clickByLabel(session, name) {
  return session.execute(
    `const label = (b) => b.getAttribute('aria-label') || b.textContent.trim();
     const button = [...document.querySelectorAll('button')].find((b) => label(b).endsWith(arguments[0]));
     if (!button || button.disabled) return false;
     button.click();
     return true;`,
    [name],
  );
}

async function atSize(session, width, height) {
  await session.setWindowRect({ width, height });
  await session.waitFor(`return window.innerWidth === ${width} && window.innerHeight === ${height};`, { what: `a ${width} x ${height} window` });
}

// Every drawn text box shows its whole text: nothing is left to scroll inside it.
const CUT_CELLS = `return [...document.querySelectorAll('[data-block-id] textarea')]
  .filter((area) => area.scrollHeight > area.clientHeight + 1)
  .map((area) => area.closest('[data-block-id]').querySelector('[role="cell"]').textContent + ': ' + area.value);`;

// Scrolls the table a page every frame and counts the frames in which no row is in view
// (in runs short enough for one WebDriver request on a loaded machine).
const FAST_SCROLL = `
  const [frames, fromTop, done] = arguments;
  const scroller = document.querySelector('[data-testid="block-rows"]');
  const view = scroller.getBoundingClientRect();
  const rowsInView = () => [...scroller.querySelectorAll('[data-block-id]')].filter((row) => {
    const box = row.getBoundingClientRect();
    return box.bottom > view.top && box.top < view.bottom;
  }).length;
  let empty = 0;
  let drawn = 0;
  const stamps = [];
  const frame = (time) => {
    stamps.push(time);
    if (drawn > 0 && rowsInView() === 0) empty++;
    drawn++;
    if (drawn > frames) {
      const gaps = stamps.slice(1).map((t, i) => t - stamps[i]).sort((a, b) => a - b);
      done({ empty, frames, median: gaps[Math.floor(gaps.length / 2)], top: scroller.scrollTop });
      return;
    }
    scroller.scrollTop += scroller.clientHeight;
    requestAnimationFrame(frame);
  };
  if (fromTop) scroller.scrollTop = 0;
  requestAnimationFrame(frame);`;

await suite.finish(async () => {
  makeFiles();
  await withProgram(suite, async (session) => {
    await session.execute(`localStorage.setItem('darkMode', 'false'); localStorage.removeItem('subtitleEditor_showVideo'); localStorage.removeItem('subtitleLayoutSettings'); return true;`);
    await session.navigate('quillora://app/edit');
    await session.waitFor(`return document.body.innerText.includes('No file open');`, { what: 'the empty editor' });
    await atSize(session, 1280, 900);
    await session.setTimeouts(120000);

    await test('the video opens with its 10,000-cue sidecar, two speakers on two lines', async () => {
      await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'open', answer: [CLIP] }] });
      check(await clickByLabel(session, 'Open video'), 'no enabled Open video button');
      await session.waitFor(`return document.querySelector('[role="dialog"]')?.innerText.includes('Sidecar: harbour.srt');`, { what: 'the track dialog', timeoutMs: 30000 });
      const started = Date.now();
      check(await clickByLabel(session, 'Sidecar: harbour.srt'), 'no sidecar track');
      await session.waitFor(`return /10,?000 subtitles/.test(document.body.innerText) && document.querySelectorAll('[data-block-id]').length > 0;`, { what: 'the table', timeoutMs: 60000 });
      console.log(`     10,000 cues shown ${Date.now() - started} ms after the track was chosen`);
      const second = await session.execute(`return document.querySelectorAll('[data-block-id] textarea')[1].value;`);
      check(second === '- Harbour letter 2,\n- Déjà leaves?', `cue 2 reads ${JSON.stringify(second)}`);
      const placement = await session.execute(`return document.querySelector('aside[aria-label="Video"]')?.dataset.placement ?? null;`);
      check(placement === 'beside', `the video sits ${placement}`);
    });

    await test('at 1280 x 900 with the video beside the table no cell cuts its text', async () => {
      const cut = await session.execute(CUT_CELLS);
      check(cut.length === 0, `cut cells: ${JSON.stringify(cut.slice(0, 5))}`);
      const wrapped = await session.execute(`return [...document.querySelectorAll('[data-block-id] textarea')].filter((a) => a.clientHeight > 2.5 * parseFloat(getComputedStyle(a).lineHeight)).length;`);
      check(wrapped > 0, 'no long cue wraps in the narrow column, so the check shows nothing');
      await shoot(session, 'editor-files-1280x900.png');
    });

    await test('a page scrolled every frame leaves no frame without a row in view', async () => {
      const runs = [];
      for (let run = 0; run < 4; run++) runs.push(await session.executeAsync(FAST_SCROLL, [45, run === 0]));
      const empty = runs.reduce((sum, run) => sum + run.empty, 0);
      const frames = runs.reduce((sum, run) => sum + run.frames, 0);
      const medians = runs.map((run) => run.median.toFixed(0)).join(', ');
      console.log(`     ${frames} frames, a page each: ${empty} without a row in view; frame time medians ${medians} ms; scrolled to ${Math.round(runs.at(-1).top)} px`);
      check(empty === 0, `${empty} of ${frames} frames without a row in view`);
      const cut = await session.execute(CUT_CELLS);
      check(cut.length === 0, `cut cells after the scroll: ${JSON.stringify(cut.slice(0, 5))}`);
      await session.execute(`document.querySelector('[data-testid="block-rows"]').scrollTop = 0; return true;`);
    });

    await test('the first keystroke shows "Unsaved changes" while the cell has the cursor; Save keeps the byte-order mark and CRLF', async () => {
      await session.waitFor(`return document.querySelector('[data-block-id] textarea')?.value === 'Line 1';`, { what: 'the first row' });
      const cell = await session.findElement('[data-block-id] textarea');
      check(await session.execute(`return document.body.innerText.includes('All changes saved');`), 'not "All changes saved" before typing');
      await session.typeInto(cell, '!');
      const [focused, unsaved] = await session.execute(
        `return [document.activeElement?.tagName === 'TEXTAREA', document.body.innerText.includes('Unsaved changes') && !document.body.innerText.includes('All changes saved')];`,
      );
      check(focused, 'the cell lost the cursor');
      check(unsaved, 'no "Unsaved changes" while typing');
      await shoot(session, 'editor-files-typing-1280x900.png');
      check(await clickByLabel(session, 'Save'), 'no enabled Save');
      await session.waitFor(`return document.body.innerText.includes('All changes saved');`, { what: 'the save', timeoutMs: 30000 });
      const bytes = readFileSync(SRT);
      check(bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf, 'the byte-order mark is gone');
      const text = bytes.toString('utf8');
      check(!/[^\r]\n/.test(text), 'a line ends without CR');
      check(text.includes('\r\nLine 1!\r\n') && text.includes('\r\n- Harbour letter 2,\r\n- Déjà leaves?\r\n'), 'the saved cues are not as typed');
    });

    await test('at 1024 x 768 the table has at least half the window height', async () => {
      await atSize(session, 1024, 768);
      await session.waitFor(`return document.querySelector('aside[aria-label="Video"]')?.dataset.placement === 'below';`, { what: 'the video under the table' });
      const [table, findBar] = await session.execute(
        `const table = document.querySelector('[role="table"][aria-label="Subtitles"]').getBoundingClientRect();
         const find = document.querySelector('input[aria-label="Find"]').closest('.border-b').getBoundingClientRect();
         return [Math.round(table.height), Math.round(find.height)];`,
      );
      console.log(`     1024 x 768: table ${table} px, find bar ${findBar} px`);
      check(table >= 384, `the table has ${table} px of 768`);
      check(findBar <= 48, `the find bar wraps (${findBar} px)`);
      const cut = await session.execute(CUT_CELLS);
      check(cut.length === 0, `cut cells: ${JSON.stringify(cut.slice(0, 5))}`);
      await shoot(session, 'editor-files-1024x768.png');
    });

    await test('at 1024 x 768 the file opened alone, with its subtitle-only notice, keeps half the window for the table', async () => {
      await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'open', answer: [SRT] }] });
      check(await clickByLabel(session, 'Open subtitles'), 'no enabled Open subtitles button');
      await session.waitFor(`return document.body.innerText.includes('You opened a subtitle-only file.') && document.querySelectorAll('[data-block-id]').length > 0;`, {
        what: 'the subtitle-only document',
        timeoutMs: 60000,
      });
      const table = await session.execute(`return Math.round(document.querySelector('[role="table"][aria-label="Subtitles"]').getBoundingClientRect().height);`);
      console.log(`     1024 x 768, subtitles alone: table ${table} px`);
      check(table >= 384, `the table has ${table} px of 768`);
      await shoot(session, 'editor-files-subtitle-only-1024x768.png');
    });
  });
});
