// End-to-end tests of the Extract and Embed screens in the real program under Xvfb, with
// Debian's ffmpeg, ffprobe, mkvmerge and mkvextract (taken from PATH by the program):
//   - a generated MKV with a SubRip track and a PGS track: "All tracks", Extract; both files
//     appear beside the video, and the rows offer Edit and Convert;
//   - a generated MKV with "clip.en.srt" beside it, saved as a new file: clip.subs.mkv holds an
//     English subtitle track; then "Replace the original" on a copy: the row says
//     "Original updated" and the copy holds the track.
// Screenshots at 1280x900 and 1024x768 go to test-output/screenshots/.
//
//   node tests/e2e/extract-embed.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test and, last, "e2e: N passed, N failed".
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { check, createSuite, fakes, ok, screenshot, shoot, withProgram } from './harness.mjs';

const suite = createSuite('extract-embed', { home: true });
const { home, test, work } = suite;

const films = join(home, 'Films');
const movie = join(films, 'Movie.mkv');
const clips = join(home, 'Clips');
const clip = join(clips, 'clip.mkv');
const copy = join(clips, 'copy.mkv');

const SIZES = [
  { width: 1280, height: 900 },
  { width: 1024, height: 768 },
];

// The fixture maker of the extraction tests writes a short video, an SRT file and a PGS
// stream (FFmpeg cannot encode PGS); mkvmerge puts them together.
function makeMedia() {
  const maker = join(fakes, 'make-subtitle-fixtures');
  check(existsSync(maker), `${maker} is not built`);
  const fixtures = join(work, 'fixtures');
  execFileSync(maker, [fixtures]);
  mkdirSync(films, { recursive: true });
  mkdirSync(clips, { recursive: true });
  execFileSync('mkvmerge', [
    '-q', '-o', movie,
    join(fixtures, 'base.mkv'),
    '--language', '0:eng', join(fixtures, 'subs.srt'),
    '--language', '0:ger', join(fixtures, 'pgs.sup'),
  ]);
  copyFileSync(join(fixtures, 'base.mkv'), clip);
  copyFileSync(join(fixtures, 'subs.srt'), join(clips, 'clip.en.srt'));
  copyFileSync(join(fixtures, 'base.mkv'), copy);
  copyFileSync(join(fixtures, 'subs.srt'), join(clips, 'copy.en.srt'));
}

/** The subtitle streams of a file as ffprobe reads them: [{codec, language}]. */
function subtitleStreams(path) {
  const json = execFileSync('ffprobe', ['-v', 'error', '-select_streams', 's', '-show_entries', 'stream=codec_name:stream_tags=language', '-of', 'json', path]);
  return JSON.parse(json.toString()).streams.map((stream) => ({ codec: stream.codec_name, language: stream.tags?.language ?? '' }));
}

const screenReady = (title) => `
  const h1 = document.querySelector('h1');
  const status = document.querySelector('[data-testid="footer-status"]');
  return !!h1 && h1.textContent === ${JSON.stringify(title)} && !!status && status.textContent === 'Ready';`;

const bodyText = (session) => session.execute('return document.body.innerText;');

function clickButton(session, pattern, scope = 'document') {
  return session.execute(
    `const [source, path] = arguments;
     const root = path ? document.querySelector('[data-testid="media-file"][data-path=' + JSON.stringify(path) + ']') : document;
     const button = root && [...root.querySelectorAll('button')].find((b) => new RegExp(source).test(b.textContent.trim()) && !b.disabled);
     if (!button) return false;
     button.click();
     return true;`,
    [pattern.source, scope === 'document' ? null : scope],
  );
}

async function clickOrFail(session, pattern, scope) {
  check(await clickButton(session, pattern, scope), `no enabled button matching ${pattern}`);
}

// Chooses an option of a select by its text, as a person would.
async function chooseOption(session, selectLabel, optionText) {
  const done = await session.execute(
    `const [label, text] = arguments;
     const select = document.querySelector('select[aria-label=' + JSON.stringify(label) + ']');
     const option = select && [...select.options].find((o) => o.text === text);
     if (!option) return false;
     select.value = option.value;
     select.dispatchEvent(new Event('change', { bubbles: true }));
     return true;`,
    [selectLabel, optionText],
  );
  check(done, `no option "${optionText}" in "${selectLabel}"`);
}

async function addVideo(session, path) {
  await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'open', answer: [path] }] });
  await clickOrFail(session, /Add videos$/);
  return session.waitFor(
    `const card = document.querySelector('[data-testid="media-file"][data-path=' + JSON.stringify(${JSON.stringify(path)}) + ']');
     return card && !card.innerText.includes('Reading streams') ? card.innerText : null;`,
    { what: `the probed ${path}`, timeoutMs: 20000 },
  );
}

// One screenshot per window size; the window ends at the first size.
async function shootSizes(session, name) {
  for (const size of SIZES) {
    await session.setWindowRect(size);
    await shoot(session, `${name}-${size.width}x${size.height}.png`);
  }
  await session.setWindowRect(SIZES[0]);
}

function trackRow(session, track) {
  return session.execute(
    `const row = document.querySelector('[data-testid="track-row"][data-key=' + JSON.stringify(arguments[0]) + ']');
     return row ? { text: row.innerText, buttons: [...row.querySelectorAll('button')].map((b) => b.textContent.trim()) } : null;`,
    [`${movie}:${track}`],
  );
}

await suite.finish(async () => {
  makeMedia();
  await withProgram(suite, async (session) => {
    await session.execute(`localStorage.setItem('darkMode', 'false'); return true;`);
    await session.setWindowRect(SIZES[0]);

    await test('the Extract screen lists the SubRip and PGS tracks of an added video', async () => {
      await session.navigate('quillora://app/extract');
      await session.waitFor(screenReady('Extract'), { what: 'the Extract screen with its tools ready', timeoutMs: 15000 });
      const empty = await bodyText(session);
      for (const sentence of ['Extract subtitles from videos', 'Add videos to see the subtitle tracks inside them']) {
        check(empty.includes(sentence), `"${sentence}" not shown on the empty screen`);
      }
      await shootSizes(session, 'extract-empty');
      const card = await addVideo(session, movie);
      check(!card.includes('Could not read this file'), `the probe failed: ${card}`);
      const text = await bodyText(session);
      for (const sentence of ['Videos · 1 · 2 tracks', '2 tracks', 'English', 'SubRip text · track 2', 'German', 'PGS image (Blu-ray) · track 3', 'Image']) {
        check(text.includes(sentence), `"${sentence}" not shown:\n${text}`);
      }
      await shootSizes(session, 'extract-tracks');
    });

    await test('"All tracks" and Extract write both files beside the video; the rows offer Edit and Convert', async () => {
      await chooseOption(session, 'Select tracks', 'All tracks · 2');
      await clickOrFail(session, /Extract \(2\)$/);
      try {
        await session.waitFor(`return document.body.innerText.includes('Extracted 2 of 2 tracks');`, { what: 'the finished batch', timeoutMs: 60000 });
      } catch (error) {
        await screenshot(session, 'extract-failed.png');
        throw new Error(`${error.message}:\n${await bodyText(session)}`);
      }
      const srt = join(films, 'Movie.track2.eng.srt');
      const sup = join(films, 'Movie.track3.ger.sup');
      check(existsSync(srt), `${srt} was not written`);
      check(readFileSync(srt, 'utf8').includes('Hello'), `${srt} holds no cue text`);
      check(existsSync(sup), `${sup} was not written`);
      const text = await trackRow(session, 2);
      check(text.text.includes('Movie.track2.eng.srt') && text.buttons.some((b) => b.endsWith('Edit')) && text.buttons.some((b) => b.endsWith('Show')), `SubRip row: ${JSON.stringify(text)}`);
      const image = await trackRow(session, 3);
      check(image.text.includes('Movie.track3.ger.sup') && image.buttons.some((b) => b.endsWith('Convert')) && !image.buttons.some((b) => b.endsWith('Edit')), `PGS row: ${JSON.stringify(image)}`);
      check((await bodyText(session)).includes('2 extracted'), 'no "2 extracted" badge');
      await shootSizes(session, 'extract-done');
    });

    await test('Embed saves clip.en.srt into clip.subs.mkv as an English track', async () => {
      await session.navigate('quillora://app/embed');
      await session.waitFor(screenReady('Embed'), { what: 'the Embed screen with its tools ready', timeoutMs: 15000 });
      const empty = await bodyText(session);
      check(empty.includes('Embed subtitles into videos'), 'the empty state is not shown');
      await shootSizes(session, 'embed-empty');
      const card = await addVideo(session, clip);
      check(card.includes('clip.en.srt') && card.includes('clip.subs.mkv') && card.includes('0 subtitle tracks inside'), `the row reads:\n${card}`);
      const output = await session.execute(`return document.querySelector('select[aria-label="Where the result goes"]').value;`);
      check(output === 'new_file', `the result goes to ${output}`);
      await shootSizes(session, 'embed-offered');
      await clickOrFail(session, /Embed \(1\)$/);
      const result = join(clips, 'clip.subs.mkv');
      try {
        await session.waitFor(`return document.body.innerText.includes('Embedded 1 of 1 video');`, { what: 'the finished embedding', timeoutMs: 60000 });
      } catch (error) {
        await screenshot(session, 'embed-failed.png');
        throw new Error(`${error.message}:\n${await bodyText(session)}`);
      }
      check(existsSync(result), `${result} was not written`);
      const streams = subtitleStreams(result);
      check(streams.length === 1 && streams[0].language === 'eng', `subtitle streams of the result: ${JSON.stringify(streams)}`);
      const row = await session.execute(`return document.querySelector('[data-testid="media-file"][data-path=' + JSON.stringify(arguments[0]) + ']').innerText;`, [clip]);
      check(row.includes('Show'), `the finished row reads:\n${row}`);
      await shootSizes(session, 'embed-new-file');
    });

    await test('"Replace the original" on a copy: the row says "Original updated" and the copy holds the track', async () => {
      await addVideo(session, copy);
      await chooseOption(session, 'Where the result goes', 'Replace the original');
      const text = await bodyText(session);
      for (const sentence of ['Replacing the originals', 'Replaces copy.mkv']) check(text.includes(sentence), `"${sentence}" not shown:\n${text}`);
      await shootSizes(session, 'embed-replace');
      // clip.mkv's subtitle was unticked when it was queued, so only the copy is counted.
      await clickOrFail(session, /Embed \(1\)$/);
      await session.waitFor(
        `const card = document.querySelector('[data-testid="media-file"][data-path=' + JSON.stringify(${JSON.stringify(copy)}) + ']');
         return !!card && card.innerText.includes('Original updated');`,
        { what: '"Original updated"', timeoutMs: 60000 },
      );
      const streams = subtitleStreams(copy);
      check(streams.length === 1 && streams[0].language === 'eng', `subtitle streams of the copy: ${JSON.stringify(streams)}`);
      // The replaced video is probed again: its row counts the new track.
      await session.waitFor(
        `const card = document.querySelector('[data-testid="media-file"][data-path=' + JSON.stringify(${JSON.stringify(copy)}) + ']');
         return !!card && card.innerText.includes('1 subtitle track inside');`,
        { what: 'the rescanned copy', timeoutMs: 20000 },
      );
      await shootSizes(session, 'embed-replaced');
    });
  });
});
