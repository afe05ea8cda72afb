// End-to-end tests of the front-end shell in the real program under Xvfb: the dashboard frame
// in light and dark mode, the About screen from the Help menu, and a second launch with a
// subtitle file that lands on the editor's route. Screenshots go to test-output/screenshots/.
//
//   node tests/e2e/shell.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test and, last, "e2e: N passed, N failed".
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { Session, sleep, startDriver } from './webdriver.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const program = resolve(process.argv[2] || join(root, 'build/quillora'));
const screenshots = join(root, 'test-output/screenshots');

const work = mkdtempSync(join(tmpdir(), 'quillora-shell-e2e-'));
const runtimeDir = join(work, 'runtime');
mkdirSync(runtimeDir, { mode: 0o700 });
const env = {
  ...process.env,
  XDG_RUNTIME_DIR: runtimeDir,
  XDG_DATA_HOME: join(work, 'data'),
  XDG_CACHE_HOME: join(work, 'cache'),
  XDG_CONFIG_HOME: join(work, 'config'),
  QUILLORA_TEST_CONTROL: '1',
};
const logPath = join(work, 'program.log');

const results = [];
async function test(name, body) {
  const started = Date.now();
  try {
    await body();
    results.push(true);
    console.log(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (error) {
    results.push(false);
    console.log(`FAIL ${name}: ${error && error.message ? error.message : error}`);
  }
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

// The frame is up: the sidebar and a page heading are rendered.
const FRAME_READY = `
  return typeof window.__quilloraEvent === 'function' && !!document.querySelector('nav') &&
    !!document.querySelector('h1');`;

async function shoot(session, name) {
  const path = join(screenshots, name);
  writeFileSync(path, Buffer.from(await session.screenshot(), 'base64'));
  return path;
}

// Mean brightness of a picture, 0 (black) to 1 (white).
function brightness(png) {
  return Number(execFileSync('convert', [png, '-colorspace', 'Gray', '-format', '%[fx:mean]', 'info:']).toString().trim());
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
  // Let the icon font and the first render settle before the picture is taken.
  await session.waitFor(`return document.fonts.status === 'loaded';`, { what: 'the icon font' });
  await sleep(300);
  return pageState(session);
}

async function run() {
  mkdirSync(screenshots, { recursive: true });
  const { child: driver, base } = await startDriver({ logPath, env });
  let session;
  try {
    session = await Session.create(base, { binary: program, args: ['--automation'] });
    await session.setTimeouts(10000);
    await session.waitFor(FRAME_READY, { what: 'the front end' });

    let lightShot;
    await test('the dashboard frame in light mode', async () => {
      const state = await showDashboard(session, false);
      check(state.path === '/', `path ${state.path}`);
      check(!state.dark, 'the page is dark');
      check(state.heading === 'Dashboard', `heading ${state.heading}`);
      for (const label of ['Transcribe', 'Edit Subtitles', 'Sermon Mode', 'Settings']) {
        check(state.nav.includes(label), `the sidebar lacks ${label}`);
      }
      lightShot = await shoot(session, 'shell-dashboard-light.png');
      check(brightness(lightShot) > 0.6, `light screenshot is dark (${brightness(lightShot)})`);
    });

    await test('the dashboard frame in dark mode', async () => {
      const state = await showDashboard(session, true);
      check(state.dark, 'the class "dark" is not set');
      const darkShot = await shoot(session, 'shell-dashboard-dark.png');
      const level = brightness(darkShot);
      check(level < 0.4, `dark screenshot is light (${level})`);
      if (lightShot) check(level < brightness(lightShot) - 0.3, 'dark and light screenshots look alike');
    });

    await test('Help > About Quillora opens the About screen', async () => {
      await showDashboard(session, false);
      const answer = await session.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.webkit.messageHandlers.quillora.postMessage({ cmd: 'host:test.menu', args: { id: 'about' } })
           .then(() => done('ok'), (e) => done(String(e && e.message ? e.message : e)));`,
      );
      check(answer === 'ok', `menu control answered ${answer}`);
      await session.waitFor(`return location.pathname === '/settings/about' && !!document.querySelector('table');`, {
        what: 'the About screen',
      });
      const state = await pageState(session);
      check(state.heading === 'About & Credits', `heading ${state.heading}`);
      const text = await session.execute('return document.body.innerText;');
      check(text.includes('Version 3.0.0') && text.includes('whisper.cpp') && text.includes('Open-source credits'), 'About texts missing');
      await sleep(300);
      await shoot(session, 'shell-about.png');
    });

    await test('a second launch with a .srt path lands on /edit', async () => {
      await showDashboard(session, false);
      const subtitle = join(work, 'movie.srt');
      writeFileSync(subtitle, '1\n00:00:01,000 --> 00:00:02,000\nHello\n');
      const code = await new Promise((done) => {
        const second = spawn(program, [subtitle], { env, stdio: 'ignore' });
        second.on('exit', (status) => done(status));
      });
      check(code === 0, `second launch exit code ${code}`);
      await session.waitFor(`return location.pathname === '/edit';`, { what: 'the editor route', timeoutMs: 5000 });
      const state = await pageState(session);
      check(state.state && state.state.openSubtitle === subtitle, `navigation state ${JSON.stringify(state.state)}`);
      check(state.heading === 'Edit Subtitles', `heading ${state.heading}`);
    });
  } finally {
    if (session) await session.delete();
    driver.kill();
  }
}

try {
  await run();
} catch (error) {
  results.push(false);
  console.log(`FAIL shell end-to-end run: ${error && error.message ? error.message : error}`);
}
if (results.includes(false)) {
  const log = existsSync(logPath) ? readFileSync(logPath, 'utf8') : '';
  console.log(`--- program log (${logPath}) ---\n${log.split('\n').slice(-40).join('\n')}`);
} else {
  rmSync(work, { recursive: true, force: true });
}
const passed = results.filter(Boolean).length;
console.log(`e2e: ${passed} passed, ${results.length - passed} failed`);
process.exit(results.includes(false) ? 1 : 0);
