// End-to-end tests of the front-end shell in the real program under Xvfb: the dashboard frame
// in light and dark mode, the About screen from the Help menu, and a second launch with a
// subtitle file that lands on the editor's route. Screenshots go to test-output/screenshots/.
//
//   node tests/e2e/shell.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test and, last, "e2e: N passed, N failed".
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { FRAME_READY, check, createSuite, launchAgain, ok, settledScreenshot, withProgram } from './harness.mjs';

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
    });
  }),
);
