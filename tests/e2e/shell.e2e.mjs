// End-to-end tests of the front-end shell in the real program under Xvfb: the dashboard frame
// in light and dark mode, the About screen from the Help menu, a second launch with a subtitle
// file that opens in the editor, an edit saved with Ctrl+S, and the time the editor takes for a
// 10,000-cue file. Screenshots go to test-output/screenshots/.
//
//   node tests/e2e/shell.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test and, last, "e2e: N passed, N failed".
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { FRAME_READY, check, createSuite, launchAgain, ok, settledScreenshot, shoot, waitUntil, withProgram } from './harness.mjs';

const suite = createSuite('shell');
const { env, test, work } = suite;

// Mean brightness of a picture, 0 (black) to 1 (white).
function brightness(png) {
  return Number(execFileSync('convert', [png, '-colorspace', 'Gray', '-format', '%[fx:mean]', 'info:']).toString().trim());
}

// Mean and brightest level of a part of a picture, 0 (black) to 1 (white).
function regionLevels(png, { x, y, width, height }) {
  const out = execFileSync('convert', [png, '-crop', `${width}x${height}+${x}+${y}`, '+repage', '-colorspace', 'Gray', '-format', '%[fx:mean] %[fx:maxima]', 'info:']);
  const [mean, max] = out.toString().trim().split(' ').map(Number);
  return { mean, max };
}

function pageState(session) {
  return session.execute(`return {
    path: location.pathname,
    state: history.state && history.state.usr,
    heading: (document.querySelector('h1') || {}).textContent || null,
    dark: document.documentElement.classList.contains('dark'),
    nav: (document.querySelector('nav') || {}).innerText || '',
  };`);
}

// An SRT file exactly as the editor writes one (numbered cues, one blank line between them).
function srtText(cues) {
  return cues.map(([start, end, text], i) => `${i + 1}\n${start} --> ${end}\n${text}\n`).join('\n');
}

function srtTime(seconds) {
  const ms = Math.round(seconds * 1000);
  const two = (n) => String(n).padStart(2, '0');
  return `${two(Math.floor(ms / 3600000))}:${two(Math.floor(ms / 60000) % 60)}:${two(Math.floor(ms / 1000) % 60)},${String(ms % 1000).padStart(3, '0')}`;
}

// Waits until the editor's table rows hold exactly these texts, in order.
async function waitForTable(session, texts, what) {
  const shown = `return [...document.querySelectorAll('[role="row"][data-block-id] textarea')].map((area) => area.value);`;
  try {
    await session.waitFor(`return JSON.stringify((() => { ${shown} })()) === ${JSON.stringify(JSON.stringify(texts))};`, { what, timeoutMs: 10000 });
  } catch (error) {
    throw new Error(`${error.message}; the table shows ${JSON.stringify(await session.execute(shown))}`);
  }
}

async function showDashboard(session, dark) {
  await session.execute(`localStorage.setItem('darkMode', arguments[0]); return true;`, [JSON.stringify(dark)]);
  await session.navigate('quillora://app/');
  await session.waitFor(FRAME_READY, { what: 'the dashboard frame' });
  return pageState(session);
}

await suite.finish(() =>
  withProgram(suite, async (session) => {
    let lightShot;
    await test('the dashboard frame in light mode', async () => {
      const state = await showDashboard(session, false);
      check(state.path === '/', `path ${state.path}`);
      check(!state.dark, 'the page is dark');
      check(state.heading === 'Dashboard', `heading ${state.heading}`);
      for (const label of ['Transcribe', 'Edit Subtitles', 'Sermon Mode', 'Settings']) {
        check(state.nav.includes(label), `the sidebar lacks ${label}`);
      }
      lightShot = await settledScreenshot(session, 'shell-dashboard-light.png');
      check(brightness(lightShot) > 0.6, `light screenshot is dark (${brightness(lightShot)})`);
    });

    await test('the dashboard frame in dark mode', async () => {
      const state = await showDashboard(session, true);
      check(state.dark, 'the class "dark" is not set');
      const darkShot = await settledScreenshot(session, 'shell-dashboard-dark.png');
      const level = brightness(darkShot);
      check(level < 0.4, `dark screenshot is light (${level})`);
      if (lightShot) check(level < brightness(lightShot) - 0.3, 'dark and light screenshots look alike');
    });

    await test('in dark mode a dropdown is drawn dark with readable text', async () => {
      await showDashboard(session, true);
      // The dashboard's notices appear once the activity log has loaded and move the
      // select down: measure it on both sides of the screenshot and retry until it stood still.
      const measure = () =>
        session.execute(`
        const select = document.querySelector('select');
        if (!select) return null;
        const r = select.getBoundingClientRect();
        return { x: Math.round(r.left) + 2, y: Math.round(r.top) + 2, width: Math.round(r.width) - 4, height: Math.round(r.height) - 4,
                 text: select.options[select.selectedIndex] ? select.options[select.selectedIndex].textContent : '' };`);
      let box = null;
      let shot = null;
      for (let attempt = 0; attempt < 5; attempt++) {
        const before = await measure();
        shot = await settledScreenshot(session, 'shell-dashboard-dark-select.png');
        box = await measure();
        if (JSON.stringify(before) === JSON.stringify(box)) break;
      }
      check(box && box.width > 0 && box.text, `no select with a chosen option on the dashboard (${JSON.stringify(box)})`);
      const { mean, max } = regionLevels(shot, box);
      check(mean < 0.4, `the select "${box.text}" is a light box in dark mode (mean ${mean})`);
      check(max > 0.7, `the text of the select "${box.text}" is not light (brightest ${max})`);
    });

    await test('Help > About Quillora opens the About screen', async () => {
      await showDashboard(session, false);
      await ok(session, 'host:test.menu', { id: 'about' });
      await session.waitFor(`return location.pathname === '/settings/about' && !!document.querySelector('table');`, {
        what: 'the About screen',
      });
      const state = await pageState(session);
      check(state.heading === 'About & Credits', `heading ${state.heading}`);
      const text = await session.execute('return document.body.innerText;');
      check(text.includes('Version 3.0.0') && text.includes('whisper.cpp') && text.includes('Open-source credits'), 'About texts missing');
      await settledScreenshot(session, 'shell-about.png');
    });

    await test('a second launch with a .srt path lands on /edit', async () => {
      await showDashboard(session, false);
      const subtitle = join(work, 'movie.srt');
      writeFileSync(subtitle, '1\n00:00:01,000 --> 00:00:02,000\nHello\n');
      const code = await launchAgain(env, [subtitle]);
      check(code === 0, `second launch exit code ${code}`);
      // The path changes before the new page has rendered: wait for its heading as well.
      await session.waitFor(
        `return location.pathname === '/edit' && (document.querySelector('h1') || {}).textContent === 'Edit Subtitles';`,
        { what: 'the editor route', timeoutMs: 5000 },
      );
      const state = await pageState(session);
      check(state.state && state.state.openSubtitle === subtitle, `navigation state ${JSON.stringify(state.state)}`);
      check(state.heading === 'Edit Subtitles', `heading ${state.heading}`);
      await waitForTable(session, ['Hello'], 'the subtitle in the editor\'s table');
    });

    const edited = join(work, 'edited.srt');
    const cues = [
      [srtTime(1), srtTime(2), 'Good morning, everybody, and welcome back.'],
      [srtTime(3.5), srtTime(5), 'This line will change.'],
      [srtTime(5.5), srtTime(7.6), '<i>Styled words</i>'],
      [srtTime(7.5), srtTime(10), 'This last cue is long enough to need a\nsecond line'],
    ];
    await test('on an SRT in the editor\'s own form, a cell edit and Ctrl+S change only that cue on disk', async () => {
      writeFileSync(edited, srtText(cues));
      check((await launchAgain(env, [edited])) === 0, 'second launch failed');
      await waitForTable(session, cues.map(([, , text]) => text), 'the four cues in the table');
      await session.execute(`document.querySelectorAll('[role="row"][data-block-id] textarea')[1].setAttribute('data-e2e', 'cell'); return true;`);
      const cell = await session.findElement('textarea[data-e2e="cell"]');
      await session.clickElement(cell);
      await session.pressKeys(['\uE009', 'a']);
      await session.typeInto(cell, 'Changed by the test');
      await session.pressKeys(['\uE009', 's']);
      const expected = srtText(cues.map((cue, i) => (i === 1 ? [cue[0], cue[1], 'Changed by the test'] : cue)));
      await waitUntil(() => readFileSync(edited, 'utf8') === expected, {
        what: `the edit saved to ${edited}`,
        detail: () => `the file on disk is ${JSON.stringify(readFileSync(edited, 'utf8'))}`,
      });
      await session.waitFor(`return document.body.innerText.includes('All changes saved');`, { what: '"All changes saved"' });
    });

    await test('a screenshot of the open document', async () => {
      await session.execute(`document.querySelectorAll('[role="row"][data-block-id]')[2].dispatchEvent(new MouseEvent('mousedown', { bubbles: true })); return true;`);
      const text = await session.execute('return document.body.innerText;');
      for (const part of ['edited.srt', 'Overlaps the next subtitle by 0.10 s', 'Hard to read in time: 42 characters per second', '4 subtitles']) {
        check(text.includes(part), `the editor does not show "${part}"`);
      }
      await shoot(session, 'editor-open-document.png');
    });

    await test('figure: opening a 10,000-cue file and applying one edit', async () => {
      const big = join(work, 'big.srt');
      writeFileSync(big, srtText(Array.from({ length: 10000 }, (_, i) => [srtTime(i * 3 + 1), srtTime(i * 3 + 3), `Cue number ${i + 1}`])));
      await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'open', answer: [big] }] });
      const opened = await session.executeAsync(`
        const done = arguments[arguments.length - 1];
        const started = performance.now();
        [...document.querySelectorAll('button')].find((b) => b.textContent.trim().endsWith('Open subtitles')).click();
        const poll = () => {
          const rows = document.querySelectorAll('[role="row"][data-block-id] textarea');
          if (/10[,.\\s\\u00a0]?000 subtitles/.test(document.body.innerText) && rows.length > 0 && rows[0].value === 'Cue number 1') {
            requestAnimationFrame(() => done({ ms: performance.now() - started, rows: rows.length }));
          } else requestAnimationFrame(poll);
        };
        poll();`);
      check(opened.rows > 0 && opened.rows < 100, `${opened.rows} rows drawn`);
      const edit = await session.executeAsync(`
        const done = arguments[arguments.length - 1];
        const area = document.querySelector('[role="row"][data-block-id] textarea');
        area.focus();
        Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, 'Edited cue');
        area.dispatchEvent(new Event('input', { bubbles: true }));
        const started = performance.now();
        area.blur();
        const poll = () => {
          if (document.body.innerText.includes('Unsaved changes')) requestAnimationFrame(() => done({ ms: performance.now() - started }));
          else requestAnimationFrame(poll);
        };
        poll();`);
      console.log(`figure: opening a 10,000-cue SRT took ${Math.round(opened.ms)} ms (${opened.rows} rows drawn); one text edit took ${Math.round(edit.ms)} ms to show`);
      // Undone, so that no unsaved work holds the program open when the session ends.
      await session.pressKeys(['\uE009', 'z']);
      await session.waitFor(`return document.body.innerText.includes('All changes saved');`, { what: 'the edit undone' });
    });
  }),
);
