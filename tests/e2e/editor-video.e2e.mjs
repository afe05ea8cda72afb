// End-to-end: the Edit Subtitles screen's video panel in the real program under Xvfb, with
// Debian's FFmpeg and mkvmerge, on clips the test makes. An MKV (an H.264 clip with a SubRip
// track, joined by mkvmerge) offers its track; loading it fills the table; at a cue's time the
// picture, shown from the MKV itself with its SubRip stream, shows the cue over it. A WMV clip (a container this build's GStreamer cannot open)
// reaches the offer of a preview copy; "Make preview copy" shows rising progress, makes the
// proxy in the cache folder and plays it through the media server, with a dropped subtitle
// file drawn over it. A hidden video panel stays hidden when the program is started again.
// At 1280 x 900, at 1024 x 768 and at 1280 x 900 again the picture's frame is centred in the
// stage with the video's aspect ratio and the table's Text column keeps its width (the panel
// goes under the table at 1024 x 768). Screenshots go to test-output/screenshots/editor-video-*.png.
//
//   node tests/e2e/editor-video.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test and, last, "e2e: N passed, N failed".
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { APP_ID, check, createSuite, ok, shoot, waitUntil, withProgram } from './harness.mjs';

const suite = createSuite('editor-video');
const { test, work, env } = suite;
const clips = join(work, 'clips');
const HARBOUR = join(clips, 'harbour.mkv');
const STORM = join(clips, 'storm.wmv');
const STORM_SRT = join(clips, 'storm.srt');
const SRT = `1
00:00:01,000 --> 00:00:04,000
Harbour lights ahead

2
00:00:05,000 --> 00:00:08,500
<i>Land</i> ho, captain!
`;

const ffmpeg = (...args) => execFileSync('ffmpeg', ['-v', 'error', '-y', ...args]);

function makeClips() {
  mkdirSync(clips, { recursive: true });
  const picture = join(work, 'picture.mp4');
  ffmpeg('-f', 'lavfi', '-i', 'testsrc=size=640x360:rate=25', '-f', 'lavfi', '-i', 'sine=frequency=330:sample_rate=44100', '-t', '12',
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', picture);
  const srt = join(work, 'harbour.srt');
  writeFileSync(srt, SRT);
  execFileSync('mkvmerge', ['-q', '-o', HARBOUR, picture, '--language', '0:eng', srt]);
  // Two minutes, so that the proxy takes long enough to show its progress more than once.
  ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=854x480:rate=25', '-f', 'lavfi', '-i', 'sine=frequency=220:sample_rate=44100', '-t', '120',
    '-c:v', 'wmv2', '-b:v', '2M', '-c:a', 'wmav2', STORM);
  writeFileSync(STORM_SRT, SRT);
}

// WebKit's player takes a video with a text subtitle stream only with GStreamer's WebVTT encoder
// (the "subenc" plugin of gst-plugins-bad, which scripts/setup installs). Without it the MKV's
// SubRip stream fails to link, the demuxer stops with an error and the player, torn down while
// its other streams preroll, leaves the page's process stuck in a GStreamer state change. The
// run stops at once with that reason rather than hanging.
function gstreamerHasWebVttEncoder() {
  const listed = (name) => (process.env[name] ?? '').split(':').filter(Boolean);
  const multiarch = { x64: 'x86_64-linux-gnu', arm64: 'aarch64-linux-gnu' }[process.arch];
  const system = listed('GST_PLUGIN_SYSTEM_PATH_1_0').concat(listed('GST_PLUGIN_SYSTEM_PATH'));
  const dirs = [
    ...listed('GST_PLUGIN_PATH_1_0'),
    ...listed('GST_PLUGIN_PATH'),
    ...(system.length > 0 ? system : [`/usr/lib/${multiarch}/gstreamer-1.0`, '/usr/lib64/gstreamer-1.0', '/usr/lib/gstreamer-1.0']),
  ];
  return dirs.some((dir) => existsSync(join(dir, 'libgstsubenc.so')));
}

const bodyText = (session) => session.execute('return document.body.innerText;');
const stagePhase = (session) => session.execute(`return document.querySelector('[data-testid="video-stage"]')?.dataset.phase ?? null;`);

function clickButton(session, name) {
  return session.execute(
    `const label = (b) => b.getAttribute('aria-label') || [...b.childNodes].filter((n) => !(n.getAttribute && n.getAttribute('aria-hidden'))).map((n) => n.textContent).join('').trim();
     const button = [...document.querySelectorAll('button')].find((b) => label(b) === arguments[0] || label(b).startsWith(arguments[0]));
     if (!button || button.disabled) return false;
     button.click();
     return true;`,
    [name],
  );
}

async function openVideo(session, path) {
  await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'open', answer: [path] }] });
  check(await clickButton(session, 'Open video'), 'no enabled Open video button');
  await session.execute(`document.activeElement?.blur(); return true;`);
}

// The stage's phases as they change, recorded in the page.
const RECORD_PHASES = `
  window.__phases = [];
  window.__progress = [];
  const note = () => {
    const phase = document.querySelector('[data-testid="video-stage"]')?.dataset.phase ?? null;
    if (window.__phases.at(-1) !== phase) window.__phases.push(phase);
    const label = [...document.querySelectorAll('[data-testid="video-stage"] *')].map((n) => n.childNodes.length === 1 ? n.textContent : '').find((t) => t.startsWith('Making a preview copy…'));
    if (label && window.__progress.at(-1) !== label) window.__progress.push(label);
  };
  window.__phaseObserver?.disconnect();
  window.__phaseObserver = new MutationObserver(note);
  window.__phaseObserver.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['data-phase'] });
  note();
  return true;`;

// The playhead moved by the editor's own keys: L seeks 5 s forward.
async function seekForward(session) {
  await session.execute(`document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'l', bubbles: true })); return true;`);
}

async function overlayAt(session, text) {
  await session.waitFor(`return document.querySelector('.subtitle-overlay')?.textContent === ${JSON.stringify(text)};`, { what: `the overlay "${text}"`, timeoutMs: 15000 });
}

// The video shows a picture at the playhead: it has its size and a frame at the clock's time.
async function pictureShown(session, seconds) {
  await session.waitFor(
    `const v = document.querySelector('[data-testid="preview-video"]');
     return !!v && v.videoWidth > 0 && v.readyState >= 2 && !v.seeking && Math.abs(v.currentTime - ${seconds}) < 0.05;`,
    { what: `the picture at ${seconds} s`, timeoutMs: 30000 },
  );
}

async function atSize(session, width, height) {
  await session.setWindowRect({ width, height });
  await session.waitFor(`return window.innerWidth === ${width} && window.innerHeight === ${height};`, { what: `a ${width} x ${height} window` });
}

// The picture's frame fills the stage on one side, is centred in it and has the video's aspect
// ratio; the table's Text column keeps its least width (240 px). The geometry is waited for, as
// the stage is measured again after a resize.
const LAID_OUT = `
  const stage = document.querySelector('[data-testid="video-stage"]').getBoundingClientRect();
  const video = document.querySelector('[data-testid="preview-video"]');
  const frame = video.parentElement.getBoundingClientRect();
  const text = document.querySelectorAll('[role="columnheader"]')[3].getBoundingClientRect();
  const near = (a, b) => Math.abs(a - b) <= 1;
  return video.videoWidth > 0 &&
    near(frame.left + frame.width / 2, stage.left + stage.width / 2) && near(frame.top + frame.height / 2, stage.top + stage.height / 2) &&
    frame.left >= stage.left - 0.5 && frame.right <= stage.right + 0.5 && frame.top >= stage.top - 0.5 && frame.bottom <= stage.bottom + 0.5 &&
    (near(frame.width, stage.width) || near(frame.height, stage.height)) &&
    Math.abs(frame.width / frame.height - video.videoWidth / video.videoHeight) < 0.02 &&
    text.width >= 239.5;`;
const GEOMETRY = `
  const box = (element) => { const r = element.getBoundingClientRect(); return [r.left, r.top, r.width, r.height].map(Math.round); };
  const video = document.querySelector('[data-testid="preview-video"]');
  return JSON.stringify({ window: [innerWidth, innerHeight], stage: box(document.querySelector('[data-testid="video-stage"]')), frame: box(video.parentElement),
    video: [video.videoWidth, video.videoHeight], text: box(document.querySelectorAll('[role="columnheader"]')[3]),
    placement: document.querySelector('aside[aria-label="Video"]').dataset.placement });`;

async function laidOut(session, placement) {
  try {
    await session.waitFor(LAID_OUT, { what: 'the picture fitted in the stage', timeoutMs: 5000 });
  } catch (error) {
    throw new Error(`${error.message}: ${await session.execute(GEOMETRY)}`);
  }
  const found = await session.execute(`return document.querySelector('aside[aria-label="Video"]').dataset.placement;`);
  check(found === placement, `the panel sits ${found}, not ${placement}: ${await session.execute(GEOMETRY)}`);
}

// The same picture at 1280 x 900 (the panel beside the table), at 1024 x 768 (under it) and at
// 1280 x 900 again: the frame follows each resize. Both shots are taken after a resize: the
// first screenshot after the track dialog closed has come back with the dialog still on it.
async function shootAtBothSizes(session, name) {
  await atSize(session, 1280, 900);
  await laidOut(session, 'beside');
  await atSize(session, 1024, 768);
  await laidOut(session, 'below');
  await shoot(session, `${name}-1024x768.png`);
  await atSize(session, 1280, 900);
  await laidOut(session, 'beside');
  await shoot(session, `${name}-1280x900.png`);
}

function proxiesIn(folder) {
  const found = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      if (entry.isDirectory()) walk(join(dir, entry.name));
      else if (entry.name.startsWith('proxy_v1_')) found.push(join(dir, entry.name));
    }
  };
  walk(folder);
  return found;
}

await suite.finish(async () => {
  check(gstreamerHasWebVttEncoder(), "GStreamer's subenc plugin (gstreamer1.0-plugins-bad) is missing; WebKit's player hangs on the MKV's SubRip stream without it: run scripts/setup");
  makeClips();
  await withProgram(suite, async (session) => {
    await session.execute(`localStorage.setItem('darkMode', 'false'); localStorage.removeItem('subtitleEditor_showVideo'); return true;`);
    await session.navigate('quillora://app/edit');
    await session.waitFor(`return document.body.innerText.includes('No file open');`, { what: 'the empty editor' });

    await test('opening the MKV offers its SubRip track', async () => {
      await openVideo(session, HARBOUR);
      await session.waitFor(`return document.querySelector('[role="dialog"]')?.innerText.includes('Select subtitle track');`, { what: 'the track dialog', timeoutMs: 30000 });
      const dialog = await session.execute(`return document.querySelector('[role="dialog"]').innerText;`);
      check(dialog.includes('Multiple subtitle tracks were found for this video.'), `dialog: ${dialog}`);
      check(/Embedded: eng \(subrip\)/i.test(dialog), `no embedded track offered: ${dialog}`);
      check(dialog.includes('Skip / create new'), 'no Skip / create new');
    });

    await test('loading the track fills the table and leaves no scratch file', async () => {
      check(await clickButton(session, 'Embedded:'), 'no track button');
      await session.waitFor(`return document.querySelectorAll('[role="row"][data-block-id]').length === 2;`, { what: 'two rows', timeoutMs: 30000 });
      const texts = await session.execute(`return [...document.querySelectorAll('[role="row"][data-block-id] textarea')].map((t) => t.value);`);
      check(texts[0] === 'Harbour lights ahead' && texts[1].includes('Land') && texts[1].includes('captain'), `rows ${JSON.stringify(texts)}`);
      const cache = join(env.XDG_CACHE_HOME, APP_ID);
      const left = () => readdirSync(cache).filter((name) => name.startsWith('temp_extract_'));
      await waitUntil(() => left().length === 0, { what: 'the scratch files of the extraction removed', detail: () => `left: ${left()}` });
    });

    await test('at a cue\'s time the picture shows the cue over it (1280 x 900 and 1024 x 768)', async () => {
      await session.waitFor(`return document.querySelector('[data-testid="video-stage"]')?.dataset.phase === 'ready';`, { what: 'the MKV shown', timeoutMs: 30000 });
      // The file itself, with its SubRip stream, not a repackaged copy without it.
      const source = await session.execute(`return document.querySelector('[data-testid="preview-video"]').currentSrc;`);
      check(/^http:\/\/127\.0\.0\.1:\d+\/.*\/harbour\.mkv$/.test(source), `video source ${source}`);
      await seekForward(session);
      await overlayAt(session, 'Land ho, captain!');
      await pictureShown(session, 5);
      const italic = await session.execute(`return [...document.querySelectorAll('.subtitle-overlay span')].find((s) => s.style.fontStyle === 'italic')?.textContent ?? null;`);
      check(italic === 'Land', `italic run ${italic}`);
      await shootAtBothSizes(session, 'editor-video-mkv');
    });

    await test('a WMV reaches the offer after its original fails', async () => {
      await session.execute(RECORD_PHASES);
      await openVideo(session, STORM);
      // The sidecar beside the WMV is offered first; it is skipped here and dropped later.
      await session.waitFor(`return document.querySelector('[role="dialog"]')?.innerText.includes('Sidecar: storm.srt');`, { what: 'the sidecar offered', timeoutMs: 30000 });
      check(await clickButton(session, 'Skip / create new'), 'no Skip button');
      await session.waitFor(`return !document.querySelector('[role="dialog"]');`, { what: 'the track dialog closed' });
      await session.waitFor(`return document.querySelector('[data-testid="video-stage"]')?.dataset.phase === 'ask';`, { what: 'the offer', timeoutMs: 60000 });
      const phases = await session.execute('return window.__phases;');
      // Recorded from the MKV on: the WMV's own phases start at its "loading".
      const own = phases.slice(phases.lastIndexOf('loading'));
      check(own.join(',') === 'loading,ask', `phases ${JSON.stringify(phases)}`);
      const text = await bodyText(session);
      check(text.includes("This video's format can't be played here. A small preview copy can be made once — it takes a few minutes for a film and is kept for next time."), 'no offer text');
      await shoot(session, 'editor-video-offer-1280x900.png');
    });

    await test('"Make preview copy" shows rising progress, makes the proxy and plays it from the media server', async () => {
      check(await clickButton(session, 'Make preview copy'), 'no Make preview copy button');
      await session.waitFor(`return document.querySelector('[data-testid="video-stage"]')?.dataset.phase === 'preparing';`, { what: 'the preparation' });
      await shoot(session, 'editor-video-proxy-progress-1280x900.png');
      await session.waitFor(`return document.querySelector('[data-testid="video-stage"]')?.dataset.phase === 'ready';`, { what: 'the proxy shown', timeoutMs: 180000 });
      const progress = (await session.execute('return window.__progress;')).map((label) => Number(label.match(/(\d+)%$/)[1]));
      check(progress.length >= 2 && progress.every((n, i) => i === 0 || n >= progress[i - 1]) && progress.at(-1) > progress[0], `progress ${JSON.stringify(progress)}`);
      const source = await session.execute(`return document.querySelector('[data-testid="preview-video"]').currentSrc;`);
      check(/^http:\/\/127\.0\.0\.1:\d+\/.*proxy_v1_[0-9a-f]+\.mp4$/.test(source), `video source ${source}`);
      const proxies = proxiesIn(join(env.XDG_CACHE_HOME, APP_ID));
      check(proxies.length === 1 && source.endsWith(encodeURIComponent(proxies[0].split('/').pop())), `proxies ${JSON.stringify(proxies)}`);
    });

    await test('a subtitle file dropped beside the proxy is drawn over its picture', async () => {
      await session.execute(`window.__quilloraEvent('host:file-drop', { type: 'drop', paths: [arguments[0]] }); return true;`, [STORM_SRT]);
      await session.waitFor(`return document.querySelectorAll('[role="row"][data-block-id]').length === 2;`, { what: 'the dropped subtitles', timeoutMs: 30000 });
      await seekForward(session);
      await overlayAt(session, 'Land ho, captain!');
      await pictureShown(session, 5);
      await shootAtBothSizes(session, 'editor-video-proxy');
    });

    await test('"Hide video" hides the panel', async () => {
      check(await clickButton(session, 'Hide video'), 'no Hide video button');
      await session.waitFor(`return !document.querySelector('[data-testid="video-stage"]');`, { what: 'the panel hidden' });
      await session.waitFor(`return localStorage.getItem('subtitleEditor_showVideo') === 'false';`, {
        what: 'the hidden panel stored as "subtitleEditor_showVideo" false',
        detail: async () => `it reads ${await session.execute(`return localStorage.getItem('subtitleEditor_showVideo');`)}`,
      });
    });
  });

  await withProgram(suite, async (session) => {
    await test('the hidden panel stays hidden after a restart', async () => {
      await session.navigate('quillora://app/edit');
      await session.waitFor(`return document.body.innerText.includes('No file open');`, { what: 'the empty editor' });
      await openVideo(session, HARBOUR);
      await session.waitFor(`return document.querySelector('[role="dialog"]')?.innerText.includes('Select subtitle track');`, { what: 'the track dialog', timeoutMs: 30000 });
      check(await clickButton(session, 'Skip / create new'), 'no Skip button');
      await session.waitFor(`return !!document.querySelector('button[aria-label="Show video"]');`, { what: 'the Show video button' });
      check(!(await session.execute(`return !!document.querySelector('[data-testid="video-stage"]');`)), 'the panel is shown');
      await shoot(session, 'editor-video-hidden-1280x900.png');
    });
  });
});
