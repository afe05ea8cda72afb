// End-to-end: the Edit Subtitles screen's player in the real program under Xvfb, with Debian's
// FFmpeg on PATH, on clips the test makes (ffmpeg's test picture and espeak-ng speech with a
// silent gap). An H.264/AAC clip opens through the (scripted) open dialog and reaches "Ready";
// its waveform has bars over the speech and is flat over the gap; Space moves the playhead; a
// clip with FLAC audio shows "Preparing audio… n%" while its audio is re-encoded, then plays.
// Screenshots at the whole duration and at 200 px a second go to
// test-output/screenshots/editor-playback-*.png. Last, a 2-hour document with 2,000 blocks is
// scrolled at about 4 px a second and the frame times are printed, with accelerated compositing
// and without it (a measurement; only the number of block elements drawn is checked).
//
//   node tests/e2e/editor-playback.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test and, last, "e2e: N passed, N failed".
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { check, createSuite, ok, shoot, sleep, waitUntil, withProgram } from './harness.mjs';

const suite = createSuite('editor-playback');
const { test, work } = suite;
const clips = join(work, 'clips');
const GAP_SECONDS = 3;

const ffmpeg = (...args) => execFileSync('ffmpeg', ['-v', 'error', '-y', ...args]);
const durationOf = (path) =>
  Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'default=nw=1:nk=1', path]).toString().trim());

// Two spoken lines with a silent gap between them; answers the speech and gap times.
function makeClips() {
  mkdirSync(clips, { recursive: true });
  const first = join(work, 'first.wav');
  const second = join(work, 'second.wav');
  execFileSync('espeak-ng', ['-w', first, 'The first line of speech is here.']);
  execFileSync('espeak-ng', ['-w', second, 'And the second line comes after a pause.']);
  const speech = join(work, 'speech.wav');
  ffmpeg('-i', first, '-f', 'lavfi', '-t', String(GAP_SECONDS), '-i', 'anullsrc=r=22050:cl=mono', '-i', second,
    '-filter_complex', '[0:a][1:a][2:a]concat=n=3:v=0:a=1', speech);
  const firstEnd = durationOf(first);
  const picture = ['-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=25'];
  ffmpeg(...picture, '-i', speech, '-shortest', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', join(clips, 'talk.mp4'));
  // FLAC is re-encoded for playback; four minutes make the preparation long enough to watch.
  ffmpeg('-f', 'lavfi', '-i', 'testsrc=size=160x90:rate=5', '-i', speech, '-filter_complex', '[1:a]apad=whole_dur=240[a]', '-map', '0:v', '-map', '[a]',
    '-t', '240', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'flac', join(clips, 'talk-flac.mkv'));
  return { firstEnd, gapEnd: firstEnd + GAP_SECONDS, duration: durationOf(join(clips, 'talk.mp4')) };
}

// Two hours of a tone that swells and fades, under a tiny black picture.
function makeLongClip() {
  const path = join(clips, 'long.mp4');
  ffmpeg('-f', 'lavfi', '-i', 'color=c=black:s=32x32:r=1:d=7200', '-f', 'lavfi', '-i', 'sine=frequency=180:sample_rate=8000:duration=7200,tremolo=f=0.1:d=0.9',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', '-b:a', '24k', '-ac', '1', '-shortest', path);
  return path;
}

const status = (session) => session.execute(`return document.querySelector('[data-testid="player-status"]')?.textContent ?? null;`);
const playheadTime = (session) => session.execute(`return document.querySelector('[data-testid="playhead-time"]').textContent;`);
const seconds = (stamp) => {
  const [h, m, s] = stamp.split(':');
  return Number(h) * 3600 + Number(m) * 60 + Number(s.replace(',', '.'));
};
// Playing, the playhead passes `past` seconds.
const waitForPlayheadPast = (session, past) =>
  waitUntil(async () => seconds((await playheadTime(session)).split(' / ')[0]) > past, {
    what: `the playhead to pass ${past} s while playing`,
    detail: async () => `the playhead shows ${await playheadTime(session)}`,
  });

function clickButton(session, name) {
  return session.execute(
    `const label = (b) => b.getAttribute('aria-label') || [...b.childNodes].filter((n) => !(n.getAttribute && n.getAttribute('aria-hidden'))).map((n) => n.textContent).join('').trim();
     const button = [...document.querySelectorAll('button')].find((b) => label(b) === arguments[0]);
     if (!button || button.disabled) return false;
     button.click();
     return true;`,
    [name],
  );
}

// The page's status texts as they change, recorded by an observer in the page.
const RECORD_STATUSES = `
  window.__statuses = [];
  const note = () => {
    const text = document.querySelector('[data-testid="player-status"]')?.textContent ?? null;
    if (text !== null && window.__statuses.at(-1) !== text) window.__statuses.push(text);
  };
  window.__statusObserver = new MutationObserver(note);
  window.__statusObserver.observe(document.body, { subtree: true, childList: true, characterData: true });
  return true;`;

async function openVideo(session, path) {
  await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'open', answer: [path] }] });
  check(await clickButton(session, 'Open video'), 'no enabled Open video button');
  // The key presses that follow go to the page, not to the button.
  await session.execute(`document.activeElement?.blur(); return true;`);
}

// Bars of the waveform canvas, per stretch of time: the tallest column (device pixels).
const WAVEFORM_BARS = `
  const [stretches, duration] = arguments;
  const canvas = document.querySelector('[data-testid="waveform-canvas"]');
  const context = canvas.getContext('2d');
  const ratio = canvas.width / canvas.clientWidth;
  const pps = parseFloat(document.querySelector('[data-testid="playhead"]').parentElement.style.width) / duration;
  const scrollLeft = document.querySelector('[data-testid="timeline-scroller"]').scrollLeft;
  const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
  const column = (c) => { let n = 0; for (let y = 0; y < canvas.height; y++) if (pixels[(y * canvas.width + c) * 4 + 3] > 0) n++; return n; };
  return stretches.map(([from, to]) => {
    let tallest = 0;
    for (let c = Math.ceil((from * pps - scrollLeft) * ratio); c <= Math.floor((to * pps - scrollLeft) * ratio); c++) tallest = Math.max(tallest, column(c));
    return tallest;
  }).concat([canvas.height]);`;

let longClip = null;
const TIMELINE_FOR_4PX = 1125;

// Opens the 2-hour clip with 2,000 blocks (through the session storage a reload restores),
// zooms in to 4 px a second, and prints the frame times while idle and while
// scrolling a third of the width every frame.
async function measureLongDocument(session, path, mode) {
  const record = await ok(session, 'scan_video_file', { file_path: path });
  const blocks = Array.from({ length: 2000 }, (_, i) => ({ id: `b${i}`, index: i + 1, startTime: i * 3.6, endTime: i * 3.6 + 2.5, text: `Line ${i + 1} of the long document` }));
  await session.execute(
    `sessionStorage.setItem('subtitleEditor_videoFile', JSON.stringify(arguments[0]));
     sessionStorage.setItem('subtitleEditor_subtitles', JSON.stringify(arguments[1]));
     sessionStorage.setItem('subtitleEditor_unsaved', 'false');
     sessionStorage.removeItem('subtitleEditor_loadedSubtitlePath');
     return true;`,
    [record, blocks],
  );
  await session.navigate('quillora://app/edit');
  await session.waitFor(`return document.querySelector('[data-testid="player-status"]')?.textContent === 'Ready';`, { what: 'the long clip Ready', timeoutMs: 180000 });
  // Zoom steps multiply by 1.5 from the whole duration: a timeline 1125 px wide reaches 4.00 px/s
  // in eight steps (1125 / 7200 × 1.5⁸).
  const [outer, tall, before] = await session.execute(
    `return [window.outerWidth, window.outerHeight, document.querySelector('[data-testid="timeline-scroller"]').clientWidth];`,
  );
  await session.setWindowRect({ width: outer + (TIMELINE_FOR_4PX - before), height: tall });
  await session.waitFor(`return document.querySelector('[data-testid="timeline-scroller"]').clientWidth === ${TIMELINE_FOR_4PX};`, { what: 'the timeline resized' });
  const width = TIMELINE_FOR_4PX;
  let pps = 0;
  while (pps < 4) {
    check(await clickButton(session, 'Zoom in'), 'cannot zoom in');
    pps = await session.execute(`return parseFloat(document.querySelector('[data-testid="playhead"]').parentElement.style.width) / 7200;`);
  }
  await sleep(500);
  await session.setTimeouts(120000);
  const frames = await session.executeAsync(
    `const [step, done] = arguments;
     const scroller = document.querySelector('[data-testid="timeline-scroller"]');
     const run = (scrolling, count) => new Promise((resolve) => {
       const stamps = [];
       const elements = [];
       const frame = (time) => {
         stamps.push(time);
         elements.push(document.querySelectorAll('[data-timeline-block]').length);
         if (scrolling) scroller.scrollLeft += step;
         if (stamps.length <= count) requestAnimationFrame(frame); else resolve({ stamps, elements });
       };
       requestAnimationFrame(frame);
     });
     const summary = ({ stamps, elements }) => {
       const gaps = stamps.slice(1).map((t, i) => t - stamps[i]).sort((a, b) => a - b);
       return { median: gaps[Math.floor(gaps.length / 2)], p95: gaps[Math.floor(gaps.length * 0.95)], max: gaps.at(-1), elements: Math.max(...elements) };
     };
     run(false, 60).then((idle) => run(true, 180).then((scrolling) => done({ idle: summary(idle), scrolling: summary(scrolling) })));`,
    [Math.round(width / 3)],
  );
  const ms = (value) => value.toFixed(1);
  console.log(`     ${mode}: timeline ${width} px at ${pps.toFixed(2)} px/s, 2 h, 2,000 blocks, waveform of 720,000 peaks: ` +
    `idle frames median ${ms(frames.idle.median)} ms (p95 ${ms(frames.idle.p95)}); ` +
    `scrolling a third of the width per frame median ${ms(frames.scrolling.median)} ms (p95 ${ms(frames.scrolling.p95)}, max ${ms(frames.scrolling.max)}), ` +
    `up to ${frames.scrolling.elements} block elements`);
  check(frames.scrolling.elements > 0 && frames.scrolling.elements < 400, `${frames.scrolling.elements} block elements drawn`);
  await shoot(session, `editor-playback-long-${mode.replace(/ /g, '-')}.png`);
}

await suite.finish(async () => {
  const times = makeClips();
  await withProgram(suite, async (session) => {
    await session.execute(`localStorage.setItem('darkMode', 'false'); return true;`);
    await session.navigate('quillora://app/edit');
    await session.waitFor(`return document.body.innerText.includes('No file open');`, { what: 'the empty editor' });

    await test('an H.264/AAC clip opens with "Ready" and plays a copy of its own audio', async () => {
      await openVideo(session, join(clips, 'talk.mp4'));
      await session.waitFor(`return document.querySelector('[data-testid="player-status"]')?.textContent === 'Ready';`, { what: 'Ready', timeoutMs: 120000 });
      const source = await session.execute(`return document.querySelector('audio').currentSrc;`);
      check(/^http:\/\/127\.0\.0\.1:\d+\/.*playback_copy_v1_.*\.m4a$/.test(source), `audio source ${source}`);
      const text = await session.execute('return document.body.innerText;');
      check(text.includes('talk.mp4') && text.includes('No subtitles yet'), 'the video is not shown as the document');
      check(!text.includes('subtitle-only') && !text.includes('Required tools missing'), 'a notice that does not belong');
    });

    await test('the waveform has bars over the speech and is flat over the gap', async () => {
      await session.waitFor(`const c = document.querySelector('[data-testid="waveform-canvas"]'); return c.width > 0 && c.getContext('2d').getImageData(0, 0, c.width, c.height).data.some((v) => v > 0);`, {
        what: 'a drawn waveform',
      });
      const [speech, gap, second, height] = await session.execute(WAVEFORM_BARS, [
        [[0.2, times.firstEnd - 0.2], [times.firstEnd + 0.3, times.gapEnd - 0.3], [times.gapEnd + 0.2, times.duration - 0.2]],
        times.duration,
      ]);
      check(speech > height * 0.3 && second > height * 0.3, `speech bars ${speech} and ${second} of ${height}`);
      check(gap <= 3, `the gap has bars of ${gap} pixels`);
    });

    await test('Space moves the playhead, and Space again stops it', async () => {
      await session.pressKeys([' ']);
      await session.waitFor(`return document.querySelector('button[aria-label="Pause (Space)"]') !== null;`, { what: 'playing' });
      await waitForPlayheadPast(session, 0.5);
      await session.pressKeys([' ']);
      await session.waitFor(`return document.querySelector('button[aria-label="Play (Space)"]') !== null;`, { what: 'paused' });
      const stopped = await playheadTime(session);
      await sleep(500);
      check((await playheadTime(session)) === stopped, 'the playhead moves while paused');
    });

    await test('screenshots at the whole duration and at 200 px a second, with two blocks', async () => {
      await session.pressKeys(['\uE012', '\uE012', '\uE012']); // Left ×3: back to 0
      check(await clickButton(session, 'Add first block'), 'no Add first block button');
      await session.execute(`document.activeElement?.blur(); return true;`);
      await session.pressKeys(['l']);
      check(await clickButton(session, 'New subtitle at the playhead'), 'no New subtitle button');
      await session.waitFor(`return document.querySelectorAll('[role="row"][data-block-id]').length === 2;`, { what: 'two blocks' });
      // Typed as React sees typing: the value set, an input event, then the cell left.
      await session.execute(
        `const areas = [...document.querySelectorAll('[role="row"][data-block-id] textarea')];
         arguments[0].forEach((text, i) => {
           areas[i].focus();
           Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(areas[i], text);
           areas[i].dispatchEvent(new Event('input', { bubbles: true }));
           areas[i].blur();
         });
         return true;`,
        [['The first line of speech is here.', 'And the second line comes after a pause.']],
      );
      await session.execute(`document.activeElement?.blur(); return true;`);
      await shoot(session, 'editor-playback-whole.png');
      while (await clickButton(session, 'Zoom in'));
      const pps = await session.execute(`return parseFloat(document.querySelector('[data-testid="playhead"]').parentElement.style.width) / arguments[0];`, [times.duration]);
      check(Math.abs(pps - 200) < 0.01, `the closest zoom is ${pps} px a second`);
      await session.waitFor(`return document.querySelectorAll('[data-timeline-block]').length >= 1;`, { what: 'a block on the timeline' });
      await shoot(session, 'editor-playback-200.png');
    });

    await test('a clip with FLAC audio shows "Preparing audio… n%" while it is re-encoded, then plays', async () => {
      await session.execute(RECORD_STATUSES);
      // The document holds unsaved blocks: the question before replacing it is answered yes.
      await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'ask', answer: true }] });
      await openVideo(session, join(clips, 'talk-flac.mkv'));
      await session.waitFor(`return document.querySelector('h1').parentElement.textContent.includes('talk-flac.mkv');`, { what: 'the FLAC clip shown' });
      await session.waitFor(`return document.querySelector('[data-testid="player-status"]')?.textContent === 'Ready';`, { what: 'Ready', timeoutMs: 120000 });
      const seen = await session.execute('return window.__statuses;');
      check(seen.some((text) => /^Preparing audio… \d+%$/.test(text)), `statuses ${JSON.stringify(seen)}`);
      const source = await session.execute(`return document.querySelector('audio').currentSrc;`);
      check(/playback_v2_.*\.mp3$/.test(source), `audio source ${source}`);
      await session.pressKeys([' ']);
      await waitForPlayheadPast(session, 0.5);
      await session.pressKeys([' ']);
      check((await status(session)) === 'Ready', 'the player did not stay ready');
    });

    await test('a 2-hour document with 2,000 blocks scrolls at about 4 px a second (frame times printed)', async () => {
      longClip = makeLongClip();
      await measureLongDocument(session, longClip, 'accelerated compositing');
    });
  });
  // The same without accelerated compositing: this machine has no GPU, and its software GL
  // makes every canvas update of the composited page expensive.
  await withProgram({ ...suite, env: { ...suite.env, WEBKIT_DISABLE_COMPOSITING_MODE: '1' } }, async (session) => {
    await test('the same document without accelerated compositing (frame times printed)', async () => {
      check(longClip !== null, 'the long clip was not made');
      await measureLongDocument(session, longClip, 'compositing off');
    });
  });
});
